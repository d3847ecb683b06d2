#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace ui {

// A panel painted as a gradient of 256 bands from StartColor to EndColor,
// left to right or top to bottom, with an optional centred caption; the
// main window's button columns and option frames stand on it.
class TGradientPanel : public QWidget {
  Q_OBJECT
  // Named as the settings store keeps them.
  Q_PROPERTY(QColor FromColor READ StartColor WRITE SetStartColor)
  Q_PROPERTY(QColor ToColor READ EndColor WRITE SetEndColor)
  Q_PROPERTY(int Direction READ DirectionValue WRITE SetDirectionValue)

 public:
  enum TDirection { Horizontal, Vertical };

  explicit TGradientPanel(QWidget* parent = nullptr);

  void SetColors(const QColor& start, const QColor& end);
  void SetStartColor(const QColor& start) { SetColors(start, end_); }
  void SetEndColor(const QColor& end) { SetColors(start_, end); }
  QColor StartColor() const { return start_; }
  QColor EndColor() const { return end_; }
  void SetDirection(TDirection direction);
  TDirection Direction() const { return direction_; }
  int DirectionValue() const { return direction_; }
  void SetDirectionValue(int value) { SetDirection(value == Vertical ? Vertical : Horizontal); }
  void SetCaption(const QString& caption);
  QString Caption() const { return caption_; }
  void SetFontColor(const QColor& color);

  // The colour of band i (0..255).
  QColor BandColor(int band) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor start_{0, 0, 128};
  QColor end_{0, 0, 0};
  TDirection direction_ = Horizontal;
  QString caption_;
  QColor fontColor_{255, 255, 255};
};

}  // namespace ui
