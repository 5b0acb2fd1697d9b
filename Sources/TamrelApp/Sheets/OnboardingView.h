#pragma once
// The welcome tour: three pages (what the table shows, how changes are
// staged, which credentials Tamrel uses) with a step counter, a progress bar,
// Skip, Back and Continue, and on the last page the ways straight into the
// demo or the account sheet. The step lives in the store; every button calls
// one store operation, and only the store closes the sheet.

#include "Values/Onboarding.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;
class QHBoxLayout;

namespace tamrel::app {

class WorkspaceStore;

namespace onboarding {

struct Page {
    const char* symbol;
    const char* title;
    const char* message;
    QStringList points;
};
const Page& page(OnboardingStep step);

// "1 of 3" and its spoken form "Step 1 of 3".
QString counterText(OnboardingStep step);
QString counterAccessibleText(OnboardingStep step);
// The progress bar's value out of progressMaximum().
int progressValue(OnboardingStep step);
int progressMaximum();

bool backEnabled(OnboardingStep step);
// The demo and connect buttons stand on the last page only.
bool showsFinishingChoices(OnboardingStep step);

}  // namespace onboarding

class OnboardingView : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize fixedSize{760, 570};

    explicit OnboardingView(WorkspaceStore& store, QWidget* parent = nullptr);

    // The step whose heading was last handed to assistive technology (the
    // heading takes the focus when the sheet shows and whenever the step
    // changes); none before the sheet has shown.
    std::optional<OnboardingStep> announcedStep() const { return announcedStep_; }

public Q_SLOTS:
    // Escape and other dismissals do nothing: only the store closes the tour.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void stepChanged();
    void announceHeading();
    void goBack();

    WorkspaceStore& store_;
    OnboardingStep shownStep_;
    std::optional<OnboardingStep> announcedStep_;
    QLabel* counter_;
    QProgressBar* progress_;
    QLabel* icon_;
    QLabel* heading_;
    QLabel* message_;
    QWidget* points_;
    QHBoxLayout* pointsLayout_;
    QPushButton* back_;
    QPushButton* demo_;
    QPushButton* connect_;
    QPushButton* continue_;
};

}  // namespace tamrel::app
