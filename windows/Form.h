// The base of the editor's windows: a top-level widget with a fixed or free client area,
// placed by left/top, with show and close events that the windows hook.
#pragma once

#include <QWidget>

class TForm : public QWidget {
  Q_OBJECT
 public:
  explicit TForm(QWidget* parent = nullptr);

  QString Caption() const { return windowTitle(); }
  void setCaption(const QString& caption) { setWindowTitle(caption); }
  // Outer left, top and width on the screen (a window placed at Left() + Width() stands
  // beside this one); height of the client area.
  int Left() const { return x(); }
  int Top() const { return y(); }
  int Width() const { return frameGeometry().width(); }
  int Height() const { return height(); }
  // A fixed-size window keeps its size fixed when a caller sets its height.
  void setHeight(int height);
  void setFixedClientSize(int width, int height);
  bool Visible() const { return isVisible(); }
  // Shows the window, then runs its show event; an error of the show event reaches the caller.
  void Show();
  // Runs the close event, then hides the window, as the user's close does.
  void Close();

 protected:
  virtual void FormShow() {}
  virtual void FormClose() {}
  void closeEvent(QCloseEvent* event) override;

 private:
  bool fixedSize_ = false;
};
