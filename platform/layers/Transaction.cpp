#include "platform/layers/Transaction.h"

#include "platform/layers/Layer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <vector>

namespace kesh {

struct TransactionGroup {
    std::shared_ptr<TransactionGroup> parent;
    std::function<void()> completion;
    std::size_t pendingAnimations = 0;
    bool disableActions = false;
    bool closed = false;
    bool queued = false;
};

namespace {

using GroupPtr = std::shared_ptr<TransactionGroup>;

constexpr double kNever = std::numeric_limits<double>::infinity();

struct TransactionState {
    // Open explicit transactions, innermost last.
    std::vector<GroupPtr> open;
    // Committed inside the outermost open transaction; closed when that one commits.
    std::vector<GroupPtr> committed;
    // Holds what is added outside any explicit transaction until the main loop turns.
    GroupPtr implicit;
    // Completions whose animations are all gone, in the order they became ready.
    std::deque<GroupPtr> ready;
    bool completionRunPosted = false;
    std::vector<Layer*> animatingLayers;
    QPointer<QTimer> endTimer;
    double scheduledEnd = kNever;
};

TransactionState& state() {
    static TransactionState instance;
    return instance;
}

bool onMainLoopThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application && application->thread() == QThread::currentThread();
}

void markReadyIfDone(const GroupPtr& group) {
    if (group->closed && group->pendingAnimations == 0 && !group->queued) {
        group->queued = true;
        state().ready.push_back(group);
    }
}

void close(const GroupPtr& group) {
    group->closed = true;
    markReadyIfDone(group);
}

// Each completion leaves the queue before it runs, so one that commits transactions or ends
// animations (and so runs this again) can never run a completion twice.
void runReadyCompletions() {
    auto& ready = state().ready;
    while (!ready.empty()) {
        const GroupPtr group = ready.front();
        ready.pop_front();
        if (auto completion = std::move(group->completion)) {
            completion();
        }
    }
}

void postCompletionRun() {
    auto& s = state();
    if (s.completionRunPosted || s.ready.empty() || !onMainLoopThread()) {
        return;
    }
    s.completionRunPosted = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        state().completionRunPosted = false;
        runReadyCompletions();
    });
}

void closeImplicit() {
    if (GroupPtr implicit = std::exchange(state().implicit, nullptr)) {
        close(implicit);
    }
}

GroupPtr implicitGroup() {
    auto& s = state();
    if (!s.implicit) {
        s.implicit = std::make_shared<TransactionGroup>();
        if (onMainLoopThread()) {
            const std::weak_ptr<TransactionGroup> scheduled = s.implicit;
            QTimer::singleShot(0, QCoreApplication::instance(), [scheduled] {
                if (const GroupPtr group = scheduled.lock(); group && group == state().implicit) {
                    closeImplicit();
                    runReadyCompletions();
                }
            });
        }
    }
    return s.implicit;
}

// Wakes processAnimationEnds when the earliest animation is due on the real clock.
void scheduleEndCheck(double endTime) {
    auto& s = state();
    if (!onMainLoopThread() || std::isnan(endTime) || endTime == kNever) {
        return;
    }
    if (!s.endTimer) {
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, [] {
            state().scheduledEnd = kNever;
            Transaction::processAnimationEnds(MediaClock::now());
        });
        s.endTimer = timer;
    }
    if (s.endTimer->isActive() && s.scheduledEnd <= endTime) {
        return;
    }
    // A far end is waited for a day at a time; each check schedules the next.
    constexpr double kLongestWaitMs = 24.0 * 3600.0 * 1000.0;
    const double waitMs = (endTime - MediaClock::now()) * 1000.0;
    int timeoutMs = 0;
    if (waitMs > 0.0) {
        timeoutMs = static_cast<int>(std::min(std::ceil(waitMs) + 1.0, kLongestWaitMs));
    }
    s.scheduledEnd = endTime;
    s.endTimer->start(timeoutMs);
}

} // namespace

void Transaction::begin() {
    auto& s = state();
    auto group = std::make_shared<TransactionGroup>();
    if (!s.open.empty()) {
        group->parent = s.open.back();
        group->disableActions = s.open.back()->disableActions;
    }
    s.open.push_back(std::move(group));
}

void Transaction::commit() {
    auto& s = state();
    if (s.open.empty()) {
        qWarning("kesh::Transaction::commit without a matching begin");
        return;
    }
    s.committed.push_back(s.open.back());
    s.open.pop_back();
    if (!s.open.empty()) {
        return;
    }
    // The outermost commit ends the group: inner transactions first, in commit order.
    for (const GroupPtr& group : std::exchange(s.committed, {})) {
        close(group);
    }
    runReadyCompletions();
}

bool Transaction::disableActions() {
    const auto& s = state();
    if (!s.open.empty()) {
        return s.open.back()->disableActions;
    }
    return s.implicit && s.implicit->disableActions;
}

void Transaction::setDisableActions(bool disable) {
    auto& s = state();
    (s.open.empty() ? implicitGroup() : s.open.back())->disableActions = disable;
}

void Transaction::setCompletionBlock(std::function<void()> completion) {
    auto& s = state();
    (s.open.empty() ? implicitGroup() : s.open.back())->completion = std::move(completion);
}

void Transaction::processAnimationEnds(double mediaTime) {
    auto& s = state();
    // Stands for a turn of the main loop: what was added outside a transaction is committed.
    closeImplicit();
    {
        // Observers notified below may change the tree, so work from a snapshot and skip any
        // layer that has meanwhile stopped animating or gone; owned layers are held meanwhile.
        const std::vector<Layer*> layers = s.animatingLayers;
        std::vector<std::shared_ptr<Layer>> held;
        held.reserve(layers.size());
        for (Layer* layer : layers) {
            if (auto owner = layer->weak_from_this().lock()) {
                held.push_back(std::move(owner));
            }
        }
        for (Layer* layer : layers) {
            if (std::find(s.animatingLayers.begin(), s.animatingLayers.end(), layer) !=
                s.animatingLayers.end()) {
                layer->endFinishedAnimations(mediaTime);
            }
        }
    }
    runReadyCompletions();

    double earliest = kNever;
    for (const Layer* layer : s.animatingLayers) {
        earliest = std::min(earliest, layer->earliestAnimationEnd());
    }
    if (s.endTimer) {
        s.endTimer->stop();
        s.scheduledEnd = kNever;
    }
    scheduleEndCheck(earliest);
}

std::shared_ptr<TransactionGroup> Transaction::currentGroup() {
    auto& s = state();
    return s.open.empty() ? implicitGroup() : s.open.back();
}

void Transaction::animationStarted(const std::shared_ptr<TransactionGroup>& group, Layer& layer,
                                   double endTime) {
    auto& s = state();
    for (TransactionGroup* g = group.get(); g; g = g->parent.get()) {
        ++g->pendingAnimations;
    }
    if (std::find(s.animatingLayers.begin(), s.animatingLayers.end(), &layer) ==
        s.animatingLayers.end()) {
        s.animatingLayers.push_back(&layer);
    }
    scheduleEndCheck(std::isnan(endTime) ? -kNever : endTime);
}

void Transaction::animationStopped(const std::shared_ptr<TransactionGroup>& group) {
    for (GroupPtr g = group; g; g = g->parent) {
        if (g->pendingAnimations > 0) {
            --g->pendingAnimations;
        }
        markReadyIfDone(g);
    }
    postCompletionRun();
}

void Transaction::layerStoppedAnimating(Layer& layer) {
    auto& layers = state().animatingLayers;
    layers.erase(std::remove(layers.begin(), layers.end(), &layer), layers.end());
}

Transaction::Scope::Scope(bool disableActions, std::function<void()> completion) {
    Transaction::begin();
    Transaction::setDisableActions(disableActions);
    if (completion) {
        Transaction::setCompletionBlock(std::move(completion));
    }
}

Transaction::Scope::~Scope() {
    Transaction::commit();
}

} // namespace kesh
