// The effect information window.
#pragma once

#include "windows/Form.h"

#include <QTextBrowser>

// The window's web view. An address that names no file, such as "file://", shows an
// empty page.
class TWebBrowser : public QTextBrowser {
  Q_OBJECT
 public:
  explicit TWebBrowser(QWidget* parent = nullptr) : QTextBrowser(parent) {}
  // Trims the address and navigates to it.
  void setURL(const QString& address);

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
};

class TformFXInfo : public TForm {
  Q_OBJECT
 public:
  explicit TformFXInfo(QWidget* parent = nullptr);
  TWebBrowser* WebBrowser1;
};

extern TformFXInfo* formFXInfo;
