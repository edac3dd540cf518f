/*
 * Works out what to report for an end that was called off, from what the desktop's dialog did
 * since the request. went_ records each departure and only grows, so a mark stays a valid position
 * in it. CalledOff answers at once if a departure follows the mark; otherwise the entry waits for
 * Went or its timer, whichever reaches Answer first.
 */
#include "platform/end/dialogwait.h"

#include "platform/process/application.h"

#include <QTimer>
#include <algorithm>

namespace platform {

namespace {

RequestOutcome::Kind OutcomeOf(DialogWent how)
{
    switch (how) {
    case DialogWent::Closed: return RequestOutcome::Kind::CancelledByApplication;
    case DialogWent::Confirmed: return RequestOutcome::Kind::Done;
    case DialogWent::Cancelled: break;
    }
    return RequestOutcome::Kind::Cancelled;
}

} // namespace

struct DialogWait::Waiting {
    RequestOutcome refusal;
    OnOutcome done;
    QTimer* bound = nullptr;
};

DialogWait::DialogWait(int boundMs) : boundMs_(boundMs) {}

DialogWait::~DialogWait() = default;

void DialogWait::CalledOff(int mark, const RequestOutcome& refusal, OnOutcome done)
{
    const auto since = went_.begin() + std::clamp(mark, 0, Mark());
    // With mark 2 and three departures recorded, only the third counts. A Cancelled anywhere in
    // the range wins; otherwise the latest departure decides, so Closed followed by Confirmed
    // gives Done.
    if (since != went_.end()) {
        // It went before the answer came: the user's Cancel there is what called the end off.
        const bool cancelled = std::find(since, went_.end(), DialogWent::Cancelled) != went_.end();
        RequestOutcome outcome = refusal;
        outcome.kind = OutcomeOf(cancelled ? DialogWent::Cancelled : went_.back());
        done(outcome);
        return;
    }
    auto waiting = std::make_unique<Waiting>(Waiting{refusal, std::move(done), new QTimer(this)});
    Waiting* w = waiting.get();
    w->bound->setSingleShot(true);
    connect(w->bound, &QTimer::timeout, this,
            [this, w] { Guarded([&] { Answer(w, RequestOutcome::Kind::Cancelled); }); });
    w->bound->start(boundMs_);
    waiting_.push_back(std::move(waiting));
}

void DialogWait::Went(DialogWent how)
{
    went_.push_back(how);
    // Copied, since done may call CalledOff and change waiting_ during the loop.
    std::vector<Waiting*> waiting;
    waiting.reserve(waiting_.size());
    for (const auto& w : waiting_)
        waiting.push_back(w.get());
    for (Waiting* w : waiting)
        Answer(w, OutcomeOf(how));
}

void DialogWait::Answer(Waiting* waiting, RequestOutcome::Kind kind)
{
    const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                                 [waiting](const auto& w) { return w.get() == waiting; });
    if (it == waiting_.end())
        return;
    const std::unique_ptr<Waiting> answered = std::move(*it);
    waiting_.erase(it);
    // Answer may be running inside this timer's own timeout, so the timer is stopped now and
    // deleted later.
    answered->bound->stop();
    answered->bound->deleteLater();
    answered->refusal.kind = kind;
    answered->done(answered->refusal);
}

} // namespace platform
