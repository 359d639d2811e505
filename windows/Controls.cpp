/*
 * TTrackBar holds a double value on an integer slider with kStepsPerUnit steps per unit, and emits
 * its own valueChanged only when that double changes. TSwitch paints a rounded toggle from brushes
 * it is given, or from the palette. TMemo keeps all its lines in lines_ and copies only the ones
 * not yet shown into the document, and only while it is visible. Hex lines keep a reference to the
 * bytes and become text only when they are read or shown.
 */
#include "windows/Controls.h"

#include "protocol/HexText.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setRange(0, 10);
  QSlider::setSingleStep(kStepsPerUnit);
  QSlider::setPageStep(kStepsPerUnit * 10);
  connect(this, &QSlider::valueChanged, this, [this](int position) {
    // syncing_ ignores the slider's own signal while setRange or setValue move it, so those emit
    // at most once, from the double value.
    if (syncing_) return;
    const double v = static_cast<double>(position) / kStepsPerUnit;
    if (v == value_) return;
    value_ = v;
    emit valueChanged(value_);
  });
}

void TTrackBar::setRange(double minimum, double maximum) {
  min_ = minimum;
  // A maximum below the minimum collapses the range to the minimum.
  max_ = std::max(minimum, maximum);
  syncing_ = true;
  QSlider::setRange(static_cast<int>(std::lround(min_ * kStepsPerUnit)),
                    static_cast<int>(std::lround(max_ * kStepsPerUnit)));
  syncing_ = false;
  // Setting the held value again clamps it into the new range, and emits if that changed it.
  setValue(value_);
}

void TTrackBar::setValue(double value) {
  // NaN becomes the minimum, because clamp gives no order for NaN.
  if (std::isnan(value)) value = min_;
  const double v = std::clamp(value, min_, max_);
  syncing_ = true;
  QSlider::setValue(static_cast<int>(std::lround(v * kStepsPerUnit)));
  syncing_ = false;
  if (v == value_) return;
  value_ = v;
  emit valueChanged(value_);
}

TSwitch::TSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
}

void TSwitch::setOnBrush(const QBrush& brush) {
  onBrush_ = brush;
  update();
}

void TSwitch::setOffBrush(const QBrush& brush) {
  offBrush_ = brush;
  update();
}

void TSwitch::setKnobBrush(const QBrush& brush) {
  knobBrush_ = brush;
  update();
}

void TSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
  const QPalette& pal = palette();
  // A set on brush marks an applied look; the off and knob brushes then fall back to the palette.
  const bool looked = onBrush_.style() != Qt::NoBrush;
  QBrush on, off, knob;
  if (looked) {
    on = onBrush_;
    off = offBrush_.style() != Qt::NoBrush ? offBrush_ : pal.brush(QPalette::Dark);
    knob = knobBrush_.style() != Qt::NoBrush ? knobBrush_ : pal.brush(QPalette::Base);
    // A look gives one set of brushes; a disabled switch shows them faded.
    if (!isEnabled()) p.setOpacity(0.45);
  } else {
    on = isEnabled() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid);
    off = isEnabled() ? pal.color(QPalette::Dark) : pal.color(QPalette::Midlight);
    knob = isEnabled() ? pal.color(QPalette::Base) : pal.color(QPalette::Window);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(isChecked() ? on : off);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  // The knob is a circle inset two pixels from the edges. For a 40×20 switch, d is 16 and left is
  // 22 when checked or 2 when not.
  const double d = rect().height() - 4.0;
  const double left = isChecked() ? rect().width() - d - 2.0 : 2.0;
  p.setBrush(knob);
  p.drawEllipse(QRectF(left, 2.0, d, d));
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
}

void TMemo::AddLine(const QString& text) {
  static const QRegularExpression lineBreak("\r\n|\r|\n");
  // Most lines hold no break: they are kept as given, shared rather than copied, which
  // matters for the files that are logged whole.
  if (!text.contains('\n') && !text.contains('\r'))
    lines_ << text;
  else
    lines_ << text.split(lineBreak);
  if (isVisible()) sync();
}

void TMemo::AddHexLine(const QString& prefix, const QByteArray& bytes, qsizetype offset, qsizetype length) {
  // Only one byte array is kept: logging a different one first turns all earlier hex lines into
  // placeholders.
  if (!bytes.isSharedWith(hexBytes_)) shrink_hex_lines();
  hexBytes_ = bytes;
  offset = std::clamp<qsizetype>(offset, 0, bytes.size());
  // Offset and length are clamped, so 100 bytes at offset 90 with length 50 keep 10.
  length = std::clamp<qsizetype>(length, 0, bytes.size() - offset);
  hexLines_.push_back({lines_.size(), prefix, offset, length, false});
  // An empty line holds the hex line's place until write_hex_lines fills it.
  lines_ << QString();
  if (isVisible()) sync();
}

void TMemo::write_hex_lines() const {
  for (const HexLine& h : hexLines_) {
    if (h.written) continue;
    lines_[h.line] = bytes_to_hex_text(hexBytes_.constData() + h.offset, h.length, h.prefix);
    // Each hex line is formatted once; later reads skip it.
    h.written = true;
  }
}

void TMemo::shrink_hex_lines() {
  for (const HexLine& h : hexLines_) {
    const QString text = h.prefix + QStringLiteral("[%1 bytes as hex, no longer kept: the log keeps only the last "
                                                   "file's bytes]")
                                        .arg(h.length);
    lines_[h.line] = text;
    // Lines already in the document are replaced there as well; later ones reach it through sync.
    if (h.line >= shown_) continue;
    QTextCursor cursor(document()->findBlockByNumber(static_cast<int>(h.line)));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text);
  }
  hexLines_.clear();
  hexBytes_.clear();
}

const QStringList& TMemo::Lines() const {
  write_hex_lines();
  return lines_;
}

void TMemo::sync() {
  if (shown_ == lines_.size()) return;
  write_hex_lines();
  // appendPlainText would follow the end when the view is at the bottom; here only an
  // explicit scroll moves the view.
  QScrollBar* bar = verticalScrollBar();
  const int kept = bar->value();
  const QString added = lines_.mid(shown_).join('\n');
  // The first batch replaces the document. Later batches are appended after a newline, so the
  // document keeps one block per line.
  if (shown_ == 0) {
    setPlainText(added);
  } else {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText("\n" + added);
  }
  shown_ = lines_.size();
  bar->setValue(kept);
}

void TMemo::showEvent(QShowEvent* event) {
  QPlainTextEdit::showEvent(event);
  sync();
  // A scroll to the end that was asked for while hidden is carried out once the view is shown.
  if (endPending_) ScrollToEnd();
}

void TMemo::ScrollToEnd() {
  endPending_ = !isVisible();
  if (endPending_) return;
  horizontalScrollBar()->setValue(0);
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TMemo::ScrollToTop() {
  endPending_ = false;
  verticalScrollBar()->setValue(0);
}

void TMemo::Clear() {
  // Clears the document and all held state, including the kept bytes, so the next hex line starts
  // fresh.
  clear();
  lines_.clear();
  hexLines_.clear();
  hexBytes_.clear();
  shown_ = 0;
  endPending_ = false;
}
