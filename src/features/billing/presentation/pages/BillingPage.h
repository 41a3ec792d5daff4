#pragma once

#include <QWidget>

class BillingPageState;
class QBoxLayout;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class StatePanelStack;
class UsageLogModel;
class UsageLogView;
struct BillingCalls;
struct PageContext;

// The credit page. Owns a BillingPageState and brings its widgets in line with it in render(); widgets
// carry object names, which is how tests find them.
class BillingPage : public QWidget {
    Q_OBJECT
public:
    // From this width the redeem and purchase cards stand side by side.
    static constexpr int kSideBySideWidth = 980;
    static constexpr int kPackTileWidth = 230;

    explicit BillingPage(BillingCalls calls, QWidget* parent = nullptr);
    ~BillingPage() override;

    BillingPageState* state() const { return m_state; }
    void render();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    QFrame* buildPendingCard();
    QFrame* buildRedeemCard();
    QFrame* buildPurchaseCard();
    QFrame* buildUsageCard();
    void renderPacks();
    void placePackTiles();
    void applyWidth(int width);

    BillingPageState* m_state;
    QBoxLayout* m_headerRow = nullptr;
    QLabel* m_balance = nullptr;
    QFrame* m_pendingCard = nullptr;
    QLabel* m_pendingText = nullptr;
    QPushButton* m_check = nullptr;
    QBoxLayout* m_cards = nullptr;
    QLineEdit* m_code = nullptr;
    QPushButton* m_redeem = nullptr;
    StatePanelStack* m_packPanels = nullptr;
    QWidget* m_packHolder = nullptr;
    QGridLayout* m_packGrid = nullptr;
    QList<QWidget*> m_packTiles;
    quint64 m_shownPacks = ~quint64(0);
    bool m_shownPacksReady = false;
    int m_packColumns = 0;
    StatePanelStack* m_usagePanels = nullptr;
    QLabel* m_usageEmpty = nullptr;
    UsageLogModel* m_usageModel = nullptr;
    UsageLogView* m_usageList = nullptr;
};

// The page as the router builds it: the account repository's wallet calls and the session controller's
// balance and redeem, from the context.
QWidget* createBillingPage(const PageContext& context, QWidget* parent);
