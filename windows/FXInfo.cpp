#include "windows/FXInfo.h"

#include <QTextBrowser>

TformFXInfo* formFXInfo = nullptr;

TformFXInfo::TformFXInfo(QWidget* parent) : TForm(parent) {
  setObjectName("formFXInfo");
  setCaption("Form1");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedClientSize(335, 480);
  WebBrowser1 = new QTextBrowser(this);
  WebBrowser1->setObjectName("WebBrowser1");
  WebBrowser1->setGeometry(8, 8, 319, 464);
  formFXInfo = this;
}
