// Controls the Qt set lacks: a slider with a real-valued position and an on/off switch.
#pragma once

#include <QAbstractButton>
#include <QBrush>
#include <QPlainTextEdit>
#include <QSlider>

#include <vector>

// A horizontal slider whose value is a real number. valueChanged fires once for every
// change of the value, from the user or from code, and never when the value stays.
class TTrackBar : public QSlider {
  Q_OBJECT
 public:
  explicit TTrackBar(QWidget* parent = nullptr);
  double Value() const { return value_; }
  void setValue(double value);
  void setRange(double minimum, double maximum);
  double Min() const { return min_; }
  double Max() const { return max_; }

 signals:
  void valueChanged(double value);

 private:
  static constexpr int kStepsPerUnit = 100;
  double value_ = 0;
  double min_ = 0;
  double max_ = 10;
  bool syncing_ = false;
};

// An on/off switch. clicked() fires only for the user's click, after the switch has taken
// its new state; setting the state from code fires nothing that the editor listens to.
// A look paints it through the three brushes (style sheets set them as qproperty-onBrush
// and so on); without them it takes the palette's colours.
class TSwitch : public QAbstractButton {
  Q_OBJECT
  Q_PROPERTY(QBrush onBrush READ onBrush WRITE setOnBrush)
  Q_PROPERTY(QBrush offBrush READ offBrush WRITE setOffBrush)
  Q_PROPERTY(QBrush knobBrush READ knobBrush WRITE setKnobBrush)
 public:
  explicit TSwitch(QWidget* parent = nullptr);
  bool IsChecked() const { return isChecked(); }
  void setIsChecked(bool on) { setChecked(on); }
  QSize sizeHint() const override { return {40, 20}; }

  QBrush onBrush() const { return onBrush_; }
  void setOnBrush(const QBrush& brush);
  QBrush offBrush() const { return offBrush_; }
  void setOffBrush(const QBrush& brush);
  QBrush knobBrush() const { return knobBrush_; }
  void setKnobBrush(const QBrush& brush);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QBrush onBrush_;
  QBrush offBrush_;
  QBrush knobBrush_;
};

// A read-only multi-line text that knows its lines, an empty line included. Lines added
// while it is hidden reach the view when it is shown, so a hidden log costs next to nothing.
class TMemo : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TMemo(QWidget* parent = nullptr);
  // Adds a line at the end (a text with line breaks adds one line per part); the view keeps
  // its scroll position.
  void AddLine(const QString& text);
  // Adds prefix followed by `length` bytes of `bytes` from `offset`, as upper-case hex, as one
  // line. The bytes are shared, not copied, and the text is made only when the line is read
  // or shown: a whole file in the log then costs next to nothing while the log stays hidden.
  // Only the bytes last given are kept so: the hex lines of earlier bytes (an earlier file)
  // become one line each giving the prefix and their size, so the log does not grow by
  // every file logged.
  void AddHexLine(const QString& prefix, const QByteArray& bytes, qsizetype offset, qsizetype length);
  void Clear();
  void ScrollToEnd();
  void ScrollToTop();
  const QStringList& Lines() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Brings the view's text up to the lines.
  void sync();
  // Writes the text of every hex line not written yet into its place in lines_.
  void write_hex_lines() const;
  // Puts a line giving its size in place of each hex line of hexBytes_, and lets the bytes go.
  void shrink_hex_lines();
  struct HexLine {
    qsizetype line;
    QString prefix;
    qsizetype offset;
    qsizetype length;
    mutable bool written;
  };
  mutable QStringList lines_;
  QByteArray hexBytes_;  // the bytes that hexLines_ show
  std::vector<HexLine> hexLines_;
  qsizetype shown_ = 0;
  bool endPending_ = false;
};
