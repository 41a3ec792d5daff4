#pragma once

#include "features/studio/domain/StudioModels.h"
#include "shared/kit/BusySpinner.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QIcon>
#include <QLayout>
#include <QList>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class FlowLayout;
class BusySpinner;
class QAbstractButton;
class NetworkImage;
class QLabel;
class QProgressBar;
class QToolButton;

// A wrapping row of choice chips. In single mode one value is chosen and pressing the chosen chip again does
// nothing; in multi mode every chip toggles on its own. Chips are named `prefix + value`.
class ChoiceChipRow : public QWidget {
    Q_OBJECT
public:
    struct Option {
        QString value;
        QString label;
        bool operator==(const Option&) const = default;
    };
    enum class Mode { single, multi };

    ChoiceChipRow(Mode mode, QString namePrefix, QWidget* parent = nullptr);

    // Rebuilds the chips only when the options differ from those shown.
    void setOptions(const QList<Option>& options);
    const QList<Option>& options() const { return m_options; }
    void setSelected(const QStringList& values);
    // Every chip at once; the row itself stays enabled so focus and accessibility are unchanged.
    void setChipsEnabled(bool enabled);
    QPushButton* chip(const QString& value) const;

Q_SIGNALS:
    // Single mode: a chip other than the chosen one was pressed.
    void picked(const QString& value);
    // Multi mode: a chip changed.
    void toggled(const QString& value, bool on);

private:
    Mode m_mode;
    QString m_prefix;
    QList<Option> m_options;
    QStringList m_selected;
    QList<QPushButton*> m_chips;
    FlowLayout* m_flow;
};

// A frame that takes files dropped onto it and hands their local paths on; it lights up while files hover.
class FileDropFrame : public QFrame {
    Q_OBJECT
public:
    explicit FileDropFrame(QWidget* parent = nullptr);

Q_SIGNALS:
    void filesDropped(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setHovered(bool hovered);
};

// An on/off switch: a track with a knob, on in the brand violet.
class SwitchToggle : public QCheckBox {
    Q_OBJECT
public:
    explicit SwitchToggle(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {48, 28}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A download arrow over a tray, drawn for buttons.
QIcon downloadIcon(const QColor& colour, int size = 16);

// The kit's busy ring as a button's icon while the button's work runs ("上传中", "正在保存"); the button's
// own icon comes back when it stops.
class ButtonSpinner : public QObject {
    Q_OBJECT
public:
    ButtonSpinner(QAbstractButton* button, QColor arc);
    void setSpinning(bool on);
    bool isSpinning() const { return m_spin->isTurning(); }

private:
    void paintIcon();
    QAbstractButton* m_button;
    QColor m_arc;
    SpinAngle* m_spin;
};

// The call to action. While busy it keeps the brand violet (not a greyed-out look), shows a small white
// spinner before its label and cannot be pressed.
class GenerateButton : public QPushButton {
    Q_OBJECT
public:
    explicit GenerateButton(QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_busy = false;
    SpinAngle m_spin;
};

// A generation without results yet: its label, how many images, the stage and, for a running job, a bar.
class PendingCard : public QFrame {
    Q_OBJECT
public:
    explicit PendingCard(QWidget* parent = nullptr);
    void setCardWidth(int width);
    void show(const QString& label, int count, const QDateTime& startedAt, const QString& stage,
              std::optional<int> progress, const QDateTime& now);

    // "已等待 Ns" from one second on, else "刚刚提交".
    static QString waitedText(const QDateTime& startedAt, const QDateTime& now);

protected:
    // The waiting time goes on by itself while the card is shown: a service that publishes nothing for a
    // minute must not look hung, and nothing else redraws the card meanwhile.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tick();
    QDateTime m_startedAt;
    // How far the moment given to show() lies behind the clock: the card keeps counting from there.
    qint64 m_lagMs = 0;
    QTimer* m_clock;
    QLabel* m_heading;
    QFrame* m_panel;
    QLabel* m_line;
    QLabel* m_stage;
    QProgressBar* m_bar;
    QLabel* m_waited;
};

// One thumbnail of the reference strip with its label and, for product photos, a menu.
class ReferenceTile : public QFrame {
    Q_OBJECT
public:
    ReferenceTile(const QString& label, const StudioAsset& asset, const QUrl& thumbnail, bool canDelete,
                  bool canMakeMain, QWidget* parent = nullptr);
    const StudioAsset& asset() const { return m_asset; }

Q_SIGNALS:
    void previewRequested(const StudioAsset& asset);
    void deleteRequested(const StudioAsset& asset);
    void makeMainRequested(const StudioAsset& asset);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    StudioAsset m_asset;
};

// The product photos (and the cut-out) above the settings.
class ReferenceStrip : public QWidget {
    Q_OBJECT
public:
    using Resolver = std::function<QString(const std::optional<QString>&)>;
    ReferenceStrip(Resolver resolver, QWidget* parent = nullptr);

    // Rebuilds the tiles only when the photos differ from those shown.
    void setPhotos(const QList<StudioAsset>& photos, const std::optional<StudioAsset>& cutout);

Q_SIGNALS:
    void previewRequested(const StudioAsset& asset);
    void deleteRequested(const StudioAsset& asset);
    void makeMainRequested(const StudioAsset& asset);

private:
    Resolver m_resolver;
    QList<StudioAsset> m_photos;
    std::optional<StudioAsset> m_cutout;
    bool m_built = false;
    QWidget* m_tiles;
    QHBoxLayout* m_row;
};
