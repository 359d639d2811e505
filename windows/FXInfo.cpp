/*
 * Builds the effect information window, a fixed 335 by 480 window holding a text browser that
 * trims each address before navigating and shows an empty page for a local address with no file
 * path.
 */
#include "windows/FXInfo.h"

#include <QUrl>

TformFXInfo* formFXInfo = nullptr;

void TWebBrowser::setURL(const QString& address) { setSource(QUrl(address.trimmed())); }

QVariant TWebBrowser::loadResource(int type, const QUrl& name) {
  // An empty text would count as a missing document; an empty page is what is meant.
  if (name.isLocalFile() && name.toLocalFile().isEmpty()) return QStringLiteral("<html><body></body></html>");
  return QTextBrowser::loadResource(type, name);
}

TformFXInfo::TformFXInfo(QWidget* parent) : TForm(parent) {
  setObjectName("formFXInfo");
  setCaption("Form1");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedClientSize(335, 480);
  WebBrowser1 = new TWebBrowser(this);
  WebBrowser1->setObjectName("WebBrowser1");
  WebBrowser1->setGeometry(8, 8, 319, 464);
  // Published last, once the browser exists.
  formFXInfo = this;
}
