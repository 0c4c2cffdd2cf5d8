#pragma once

#include "platform/layers/MediaClock.h"

#include <functional>
#include <memory>

namespace kesh {

class Layer;
// The kit's own record of one transaction.
struct TransactionGroup;

// Groups layer changes. Transactions nest; the outermost commit ends the group. Property changes
// never animate by themselves here (there are no implicit animations), so disableActions is kept
// for callers that say what they mean but changes nothing. The completion block of a
// transaction runs once every animation added inside it (nested transactions included) has
// ended or been removed; with no animation it runs at commit. A completion released by removing
// or replacing an animation never runs inside that call: it waits for the next outermost commit,
// processAnimationEnds or main-loop turn. Main thread only.
class Transaction {
public:
    static void begin();
    static void commit();

    static bool disableActions();
    static void setDisableActions(bool disable);
    // Replaces the completion block of the innermost open transaction.
    static void setCompletionBlock(std::function<void()> completion);

    // Ends every animation that has run its course by mediaTime: removes it from its layer and
    // runs the completion blocks that were waiting only for such animations. The kit calls it
    // from timers at each animation's end on the real clock; tests that move the media clock
    // call it themselves.
    static void processAnimationEnds(double mediaTime = MediaClock::now());

    // begin() on construction, with actions disabled when asked; commit() on destruction.
    class Scope {
    public:
        explicit Scope(bool disableActions = true, std::function<void()> completion = {});
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

private:
    friend class Layer;

    // The transaction an animation added now belongs to: the innermost open one, else the
    // implicit one of this main-loop turn.
    static std::shared_ptr<TransactionGroup> currentGroup();
    static void animationStarted(const std::shared_ptr<TransactionGroup>& group, Layer& layer,
                                 double endTime);
    // Counts the animation as gone; completions it releases run at the next safe point.
    static void animationStopped(const std::shared_ptr<TransactionGroup>& group);
    static void layerStoppedAnimating(Layer& layer);
};

} // namespace kesh
