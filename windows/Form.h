// The base of the editor's windows: a top-level widget with a fixed or free client area,
// placed by left/top, with show and close events that the windows hook.
#pragma once

#include <QPointer>
#include <QWidget>

class QScrollArea;

class TForm : public QWidget {
  Q_OBJECT
 public:
  explicit TForm(QWidget* parent = nullptr);

  QString Caption() const { return windowTitle(); }
  void setCaption(const QString& caption) { setWindowTitle(caption); }
  // Outer left, top and width on the screen (a window placed at Left() + Width() stands
  // beside this one); height of the client area, as designed or set.
  int Left() const { return x(); }
  int Top() const { return y(); }
  int Width() const { return frameGeometry().width(); }
  int Height() const { return fixedSize_ ? designedSize_.height() : height(); }
  // A fixed-size window keeps its size fixed when a caller sets its height.
  void setHeight(int height);
  void setFixedClientSize(int width, int height);
  bool Visible() const { return isVisible(); }
  // Shows the window, then runs its show event; an error of the show event reaches the caller.
  void Show();
  // Runs the close event, then hides the window, as the user's close does.
  void Close();

  // The widget that holds the window's controls: the window itself, or, while a fixed-size
  // window does not fit its screen, the content of its scroll area (kept at the designed size).
  QWidget* ClientArea() const;
  QScrollArea* ScrollArea() const;

 protected:
  virtual void FormShow() {}
  virtual void FormClose() {}
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Keeps the designed client size when the screen has room for it; otherwise the window
  // takes what room there is and its controls scroll.
  void fitToScreen();
  QSize roomOnScreen() const;
  int menuBarBottom() const;
  void moveControlsIntoScrollArea();
  void moveControlsBackFromScrollArea();

  bool fixedSize_ = false;
  QSize designedSize_;
  QPointer<QScrollArea> scrollArea_;
  QPointer<QWidget> content_;
};
