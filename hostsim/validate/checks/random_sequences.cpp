// Random sequences: seeded random orders of every command and data request
// the contract allows, valid and invalid (foreign refcons, sizes off by one,
// unknown selectors and commands, odd method values, paths too long, missing
// and undecodable files, registrations changed by the host, reloads), each
// step checked against a model of what the host must see. The same seed
// gives the same sequence.
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "hostsim/core/instance.h"
#include "hostsim/services/services.h"
#include "hostsim/validate/check.h"
#include "hostsim/validate/context.h"
#include "hostsim/validate/matte_files.h"
#include "hostsim/validate/models.h"
#include "hostsim/validate/scenarios.h"
#include "hostsim/validate/session_support.h"

namespace hostsim::validate {
namespace {

// Plays a seeded sequence of steps against a live session and keeps a small model beside it: the
// stored path, the registration, the two plain values and the blocks the module has made. A step
// draws an action, carries it out, brings the model up to date and compares. The first difference
// ends the sequence, since later steps would start from a model that no longer fits. NewSession
// has to precede the steps and EndSession closes them; a reload does both in between. The order of
// random draws is part of the result, so an added draw changes everything after it for a given
// seed.
struct LevelPlan {
    int sequences;
    int steps;
};
// Indexed by level minus one, for levels 1 to 5. Level 3 gives 4 sequences of 250 steps, level 5
// gives 10 of 1000.
constexpr LevelPlan kPlans[] = {{1, 100}, {2, 150}, {4, 250}, {8, 500}, {10, 1000}};

std::vector<std::string> SequenceParts(int level) {
    std::vector<std::string> parts;
    // The number at the end is read back by RunSequences, which skips exactly the text "sequence
    // "; change both together.
    for (int i = 0; i < kPlans[level - 1].sequences; ++i) parts.push_back("sequence " + std::to_string(i + 1));
    return parts;
}

// A matte the sequence can choose: a picture, or a name that is no picture.
struct Pooled {
    // Also the key by which Lookup finds the picture for a path.
    std::string path;
    // False for the missing and the undecodable file; their design and picture are then empty and
    // not used.
    bool hasPicture = false;
    // Kept beside the picture because placing and fitting need the design's size and pixel aspect,
    // while an unscaled matte is compared with the picture itself.
    MatteDesign design;
    Image picture;
};

// Marks a place the module has not written, as distinct from one where it stored null.
void* const kSentinel = reinterpret_cast<void*>(uintptr_t{0x5E17});
constexpr size_t kFlat = vk::kPathBlockSize;

// One sequence with the module state it expects. It holds a reference to the context, which must
// outlive it, and has at most one session open at a time.
class Sequence {
public:
    Sequence(Context& context, uint64_t seed) : context_(context), random_(seed), files_(context.WorkDir()) {
        const uint8_t colour[4] = {90, 180, 45, 230};
        // Different shapes on purpose: down to a single pixel, and one with a pixel aspect of
        // 10:11. The noise depends on the seed, so sequences differ in content as well as in
        // order.
        const std::vector<MatteDesign> designs{NoiseDesign(16, 12, seed), QuadrantDesign(40, 30),
                                               SolidDesign(7, 3, colour), NoiseDesign(1, 1, seed + 1),
                                               QuadrantDesign(64, 20, 10, 11)};
        for (const MatteDesign& d : designs) {
            Pooled p;
            p.hasPicture = true;
            p.design = d;
            p.picture = MattePicture(d);
            p.path = files_.Write(p.picture);
            pool_.push_back(std::move(p));
        }
        // The two names without a picture go in last. Render picks its layer size from the first
        // five entries and relies on their being pictures.
        pool_.push_back(Pooled{files_.Missing(), false, {}, {}});
        pool_.push_back(Pooled{files_.Undecodable(), false, {}, {}});
    }

    // Runs the steps; stops at the first one that goes otherwise than modelled.
    void Run(int steps) {
        NewSession();
        // The counter is a member so that Announce can name the current step.
        for (step_ = 1; step_ <= steps; ++step_) {
            // The bounds are cumulative percentages: 30 render, 12 dialog, 4 path set by the host,
            // 5 registration, 9 values, 25 data requests, 5 projects, 9 commands without a handler
            // and 1 reload.
            const uint32_t pick = uint32_t(random_() % 100);
            // Passed by reference, so a step can replace the short name with its drawn values
            // before a failure is reported.
            std::string what;
            if (pick < 30) {
                what = "render";
                Render(what);
            } else if (pick < 42) {
                what = "dialog";
                Dialog(what);
            } else if (pick < 46) {
                what = "host sets the path";
                HostSetsPath(what);
            } else if (pick < 51) {
                what = "host registration";
                HostRegisters(what);
            } else if (pick < 60) {
                what = "values";
                Values(what);
            } else if (pick < 85) {
                what = "data request";
                DataRequest(what);
            } else if (pick < 90) {
                what = "project";
                Project(what);
            } else if (pick < 99) {
                what = "command without a handler";
                NoHandler(what);
            } else {
                what = "reload";
                EndSession();
                // No new session after a faulty end. The problem is reported below, and the
                // closing EndSession finds nothing left to do.
                if (problems_.empty()) NewSession();
            }
            context_.AddRuns();
            if (!problems_.empty()) {
                context_.Fail(context_.Part(), "step " + std::to_string(step_) + " (" + what + "): " + Joined(problems_));
                // Emptied once reported, so that the message at the end holds only what closing
                // the session adds.
                problems_.clear();
                break;
            }
        }
        EndSession();
        if (!problems_.empty()) context_.Fail(context_.Part(), "at the end: " + Joined(problems_));
    }

private:
    Instance& In() { return session_->instance(); }
    // Called before the module is, so the context already knows the step and its drawn values
    // while the call runs.
    void Announce(const std::string& what) { context_.Step(context_.Part(), "step " + std::to_string(step_) + ": " + what); }
    template <typename T>
    T Pick(std::initializer_list<T> values) {
        // Values listed more than once are drawn more often; the lists below use this as weights.
        // The list must not be empty.
        return *(values.begin() + random_() % values.size());
    }
    // Returns a pointer into the pool, which stays valid because the pool does not change after
    // construction. Null means the path names no pooled file.
    const Pooled* Lookup(const std::string& path) const {
        for (const Pooled& p : pool_)
            if (p.path == path) return &p;
        return nullptr;
    }
    // Seven in ten paths come from the pool. The others are 300 bytes, which is too long, exactly
    // 259 bytes, the longest that fits, and a name with bytes above 127 that is in no pool entry.
    std::string RandomPath() {
        const uint32_t pick = uint32_t(random_() % 10);
        if (pick < 7) return pool_[random_() % pool_.size()].path;
        if (pick == 7) return std::string(300, 'p');  // longer than a path can be
        if (pick == 8) return "/" + std::string(258, 'q');
        return "/m\xC3\xA4tte/" + std::to_string(random_() % 1000) + ".png";
    }

    // Opens a session and sets the model to what a fresh one holds: no path, no registration, both
    // values 0. The blocks held are not touched, as EndSession has already returned them.
    void NewSession() {
        // The first id is listed twice, so half of the sessions use it.
        appId_ = Pick<uint32_t>({vk::kAppIdHlDn, vk::kAppIdHlDn, vk::kAppIdHHdn, vk::FourCc("Xtrn")});
        session_ = FreshSession(context_, appId_);
        context_.Watch(&In().journal());
        stored_.clear();
        registered_.reset();
        method_ = 0;
        reverse_ = 0;
        // Positions are asked for again with each session instead of being carried over from the
        // last one.
        pathIndex_ = In().params().IndexOf(vk::kParamTypeArbitrary);
        methodIndex_ = In().params().IndexOf(vk::kParamTypePopup);
        reverseIndex_ = In().params().IndexOf(vk::kParamTypeCheckbox);
        const HeldParam* path = In().params().HeldAt(pathIndex_);
        if (path == nullptr || methodIndex_ < 0 || reverseIndex_ < 0) {
            problems_.push_back("the module has no path, method or reverse parameter");
            return;
        }
        refcon_ = path->Definition().u.arb.refcon;
    }

    // The order counts: blocks are returned while the instance can still take them, the context
    // lets go of the journal, and then the session is given back and destroyed. A second call does
    // nothing.
    void EndSession() {
        if (session_ == nullptr) return;
        for (void* block : held_) (void)Request(vk::kArbDispose, refcon_, block, nullptr, nullptr, 0, 0, false, false);
        held_.clear();
        context_.Watch(nullptr);
        GiveBack(*session_, problems_);
        session_.reset();
    }

    int32_t Request(int32_t selector, uint64_t refcon, void* a, void* b, void* c, uint64_t bitsA, uint64_t bitsB,
                    bool aIsBits, bool bIsBits) {
        return SendArbRequest(In(), selector, refcon, a, b, c, bitsA, bitsB, aIsBits, bIsBits);
    }

    // What the module refreshes from the host's registration before it uses the path.
    void Refresh() {
        // A registration of 260 bytes or more is passed over and the stored path stays. Whether an
        // empty stored path may be replaced is left to the callers: Render asks first, Dialog does
        // not.
        if (registered_ && registered_->size() < kFlat) stored_ = *registered_;
    }

    void Render(std::string& what) {
        // A layer the size of a pooled picture now and then, so that it is used as decoded.
        const Pooled& candidate = pool_[random_() % 5];
        // One render in three takes the layer size and pixel aspect from a pooled picture, the
        // rest a random size up to 40 by 40.
        const bool asDecoded = random_() % 3 == 0;
        uint32_t w = asDecoded ? candidate.design.width : uint32_t(1 + random_() % 40);
        uint32_t h = asDecoded ? candidate.design.height : uint32_t(1 + random_() % 40);
        FrameOptions options;
        if (asDecoded) {
            // Equal size alone is not enough for the matte to be used unscaled; the pixel aspect
            // has to agree too. The downsampling stays at its defaults.
            options.pixelAspect = vk::Rational{candidate.design.parNum, candidate.design.parDen};
        } else {
            options.downsampleX = vk::Rational{1, Pick<uint32_t>({1, 1, 2, 3})};
            options.downsampleY = vk::Rational{1, Pick<uint32_t>({1, 1, 2})};
            options.pixelAspect = Pick<vk::Rational>({{1, 1}, {1, 1}, {10, 11}, {2, 1}, {4, 3}});
        }
        if (random_() % 6 == 0) {
            // The registration arrives together with the frame, so model and options must get the
            // same path.
            registered_ = pool_[random_() % pool_.size()].path;
            options.registeredMatte = *registered_;
        }
        const Image layer = NoiseLayer(w, h, random_());
        // The path the module will use: the registered one replaces a stored one.
        const std::string used =
            !stored_.empty() && registered_ && registered_->size() < kFlat ? *registered_ : stored_;
        // Shortens long paths for the message: 300 bytes become 57 and three dots.
        const std::string shown = used.size() > 60 ? used.substr(0, 57) + "..." : used;
        what = "render " + std::to_string(w) + "x" + std::to_string(h) + ", method " + std::to_string(method_) +
               ", reverse " + std::to_string(reverse_) + ", path \"" + shown + "\"";
        Announce(what);
        // Cleared right before the frame and read right after it, so the counts belong to this
        // render alone.
        In().faults().Reset();
        const Frame frame = session_->RenderFrame(layer, options);
        const auto counts = CountsOf(In().faults());

        // An empty stored path stays empty even with a registration present. With "a" stored and
        // "b" registered, the frame must have used "b" and left it stored.
        if (!stored_.empty()) Refresh();
        const Pooled* matte = Lookup(stored_);
        // An empty path, an invented name and the two pool entries without a picture all count as
        // not readable.
        const bool readable = matte != nullptr && matte->hasPicture;
        reference::Placement placement;
        if (readable) {
            const reference::Ratios ratios{options.downsampleX.num, options.downsampleX.den, options.downsampleY.num,
                                           options.downsampleY.den, options.pixelAspect->num, options.pixelAspect->den};
            // Computed from the size of the layer in the frame rather than from the w and h drawn.
            // Without a readable matte the placement keeps its defaults.
            placement = reference::PlaceMatte(frame.layer.width, frame.layer.height, ratios, matte->design.width,
                                              matte->design.height, matte->design.parNum, matte->design.parDen);
        }
        // The model makes its calls on this second host with no faults planned; its counts are
        // compared with those of the real frame at the end.
        SimulatedHost host{FaultPlan{}};
        const RenderModel model = ModelRender(host, appId_, true, !stored_.empty(), readable, placement.identity);
        if (frame.result != model.result) problems_.push_back("answered " + CodeName(frame.result));
        // A model without a message expects an empty one, so a message left behind is reported
        // too.
        if (frame.message != (model.message ? model.messageText : std::string()))
            problems_.push_back("left the message \"" + frame.message + "\"");
        MatteWorld world;
        if (readable) {
            // An identity placement must give the decoded pixels as they are; otherwise the
            // expectation is the design fitted to the destination.
            world = placement.identity ? DecodedMatte(matte->picture)
                                       : FittedMatte(matte->design, frame.layer.width, frame.layer.height,
                                                     placement.destination);
        }
        // Method and reverse go in as set, odd values such as 100 or 7 included.
        if (const std::string diff = CheckFrame(frame, model.frame, &world, method_, reverse_); !diff.empty())
            problems_.push_back(diff);
        // Confirms the refresh as well: after a replaced path the session must hold the registered
        // one.
        if (session_->MattePath() != stored_) problems_.push_back("the stored path is \"" + session_->MattePath() + "\"");
        if (const std::string diff = CompareCounts(host, counts); !diff.empty()) problems_.push_back(diff);
    }

    void Dialog(std::string& what) {
        const bool accept = random_() % 4 != 0;
        // Drawn even when the dialog is cancelled, so both cases use up random numbers in the same
        // way.
        const std::string chosen = RandomPath();
        what = accept ? "dialog accepting a path of " + std::to_string(chosen.size()) + " bytes" : "dialog cancelled";
        Announce(what);
        // Cleared first, so a changed mark found afterwards stems from this dialog.
        In().params().Value(pathIndex_).changeFlags = 0;
        In().ClearMessage();
        const int32_t result = accept ? In().dialog().ChooseMatte(chosen) : In().dialog().CancelDialog();
        DialogHost::ResetHostLibraries();
        const bool flagged = (In().params().Value(pathIndex_).changeFlags & vk::kChangeFlagChanged) != 0;
        const std::string stored = In().params().MattePath();
        const std::optional<std::string> registered = In().registrations().RegisteredPath(vk::kFileRegistrationKey);
        if (result != vk::kErrNone) problems_.push_back("answered " + CodeName(result));
        // The model follows the registration before either outcome is judged, so a cancelled
        // dialog may still leave the registered path stored, if that differs from the old one.
        Refresh();
        if (!accept) {
            if (flagged) problems_.push_back("a cancelled dialog marked the path changed");
            if (stored != stored_) problems_.push_back("a cancelled dialog left the path \"" + stored + "\"");
            if (registered != registered_) problems_.push_back("a cancelled dialog changed the registration");
            return;
        }
        if (chosen.size() < kFlat) {
            // A path of up to 259 bytes must arrive in three places unaltered: stored, marked as
            // changed and registered.
            if (stored != chosen || !flagged || registered != chosen)
                problems_.push_back("the accepted path was not stored, marked and registered as it is");
            stored_ = chosen;
            registered_ = chosen;
            return;
        }
        // Too long for a path: refused (nothing changes) or cut to 259 bytes, the module's choice.
        const bool refused = stored == stored_ && !flagged && registered == registered_;
        // Cut means the first 259 bytes are stored, the mark is set and the same shortened text is
        // registered; a mixture of both outcomes is a problem.
        const bool cut = stored == chosen.substr(0, kFlat - 1) && flagged && registered == stored;
        if (!refused && !cut) problems_.push_back("a path too long was neither refused nor cut to 259 bytes");
        // The model takes over whichever outcome was seen, so that later steps are judged by it. A
        // refusal needs no update.
        if (cut) {
            stored_ = stored;
            registered_ = stored;
        }
    }

    void HostSetsPath(std::string& what) {
        // One in three is the empty path, so rendering without a matte keeps coming up.
        std::string text = random_() % 3 == 0 ? std::string() : RandomPath();
        // Cut to 259 bytes to leave room for the terminator in the 260-byte block.
        if (text.size() >= kFlat) text.resize(kFlat - 1);
        what = "the host sets a path of " + std::to_string(text.size()) + " bytes";
        Announce(what);
        session_->SetMattePath(text);
        // The registration is left as it was, so the next render or dialog may replace this path
        // with the registered one.
        stored_ = text;
    }

    void HostRegisters(std::string& what) {
        if (random_() % 3 == 0) {
            what = "the host forgets the registration";
            Announce(what);
            In().registrations().ForgetRegistrations();
            // Just the registration goes; the stored path stays and is used as it is from now on.
            registered_.reset();
            return;
        }
        // May name the missing or the undecodable file, as the choice is over the whole pool.
        registered_ = pool_[random_() % pool_.size()].path;
        what = "the host registers \"" + *registered_ + "\"";
        Announce(what);
        In().registrations().RegisterFile(vk::kFileRegistrationKey, *registered_);
    }

    void Values(std::string& what) {
        // 3, -1 and 100 lie outside the popup's entries and 7 is a checkbox value other than 0 and
        // 1. They are written straight into the parameters and kept raw in the model.
        method_ = Pick<int32_t>({0, 1, 2, 3, -1, 100});
        reverse_ = Pick<int32_t>({0, 1, 7});
        what = "method " + std::to_string(method_) + ", reverse " + std::to_string(reverse_);
        Announce(what);
        In().params().Value(methodIndex_).u.popup.value = method_;
        In().params().Value(reverseIndex_).u.checkbox.value = reverse_;
    }

    // Looked up at each use instead of being remembered, so no step works with a pointer from
    // before a change of the parameter.
    void* CurrentValue() { return In().params().Value(pathIndex_).u.arb.value; }

    void DataRequest(std::string& what) {
        // Selectors 0, 2, 4 and 5 stand in the list twice and are drawn twice as often; 6, -1 and
        // 1000 are unknown ones.
        const int32_t selector = Pick<int32_t>({0, 1, 2, 3, 4, 5, 0, 2, 4, 5, 6, -1, 1000});
        // Four of six are the module's own. The last differs from it in bit 32, which a comparison
        // of the lower halves would miss.
        const uint64_t refcon = Pick<uint64_t>({refcon_, refcon_, refcon_, refcon_, 2, refcon_ | (uint64_t{1} << 32)});
        const uint64_t size = Pick<uint64_t>({kFlat, kFlat, 259, 261, 0, kFlat | (uint64_t{3} << 32), kFlat << 32});
        // The model is given the lower half of the size: 260 | (3 << 32) counts as 260 and 260 <<
        // 32 as 0.
        const ArbModel model = ModelArbRequest(selector, refcon == refcon_, uint32_t(size));
        what = "data request " + std::to_string(selector) + " with refcon " + std::to_string(refcon) + " and size " +
               std::to_string(size);
        Announce(what);
        void* place = kSentinel;
        // 40 bytes more than a flat value needs, so that writing too far shows up as a changed
        // tail.
        std::vector<uint8_t> buffer(kFlat + 40, 0xEE);
        uint32_t flatSize = 7;
        void* given = nullptr;
        // Drawn before the switch because the same index is needed again to remove a released
        // block.
        const size_t heldIndex = held_.empty() ? 0 : random_() % held_.size();
        std::vector<uint8_t> source;
        // Cleared so that exactly one entry, the request itself, may be found afterwards; any
        // further entry is a call back into the host.
        In().journal().Clear();
        int32_t result = 0;
        switch (selector) {
            case vk::kArbNew:
                result = Request(selector, refcon, &place, nullptr, nullptr, 0, 0, false, false);
                break;
            case vk::kArbDispose:
                // One in five is null when blocks are held. With none held the test stops early
                // and draws nothing.
                given = !held_.empty() && random_() % 5 != 0 ? held_[heldIndex] : nullptr;
                result = Request(selector, refcon, given, nullptr, nullptr, 0, 0, false, false);
                break;
            case vk::kArbCopy:
                given = !held_.empty() && random_() % 4 != 0 ? held_[heldIndex] : nullptr;
                // Copied before the call. For a null source it stays empty, which leaves out the
                // comparison below.
                if (given != nullptr) source.assign(static_cast<uint8_t*>(given), static_cast<uint8_t*>(given) + kFlat);
                result = Request(selector, refcon, given, &place, nullptr, 0, 0, false, false);
                break;
            case vk::kArbFlatSize:
                result = Request(selector, refcon, nullptr, &flatSize, nullptr, 0, 0, false, false);
                break;
            case vk::kArbFlatten:
                // Flattening uses the parameter's own value rather than one of the held blocks.
                given = CurrentValue();
                source.assign(static_cast<uint8_t*>(given), static_cast<uint8_t*>(given) + kFlat);
                result = Request(selector, refcon, given, nullptr, buffer.data(), 0, size, false, true);
                break;
            case vk::kArbUnflatten:
                source.assign(static_cast<uint8_t*>(CurrentValue()), static_cast<uint8_t*>(CurrentValue()) + kFlat);
                // Adds 40 bytes behind the flat value, so a claimed size of 261 still points at
                // readable memory.
                source.resize(kFlat + 40, 0x77);
                result = Request(selector, refcon, nullptr, source.data(), &place, size, 0, true, false);
                break;
            default:
                // All three operands point at the same place, so a pointer stored through any of
                // them is noticed.
                result = Request(selector, refcon, &place, &place, &place, 0, 0, false, false);
                break;
        }
        if (result != model.result) problems_.push_back("answered " + CodeName(result) + ", not " + CodeName(model.result));
        if (In().journal().Entries().size() != 1) problems_.push_back("it called the host");
        // Covers both directions: a value that should be there and is not, and one that should not
        // be there and is.
        if (model.makes != (place != kSentinel)) {
            problems_.push_back(model.makes ? "made no value" : "stored a pointer where it must store none");
        }
        if (model.makes && place != kSentinel && place != nullptr) {
            const auto* made = static_cast<const uint8_t*>(place);
            if (selector == vk::kArbNew && made[0] != 0) problems_.push_back("the new value is not empty");
            if (!source.empty() && (std::memcmp(made, source.data(), kFlat - 1) != 0 ||
                                    (made[kFlat - 1] != source[kFlat - 1] && made[kFlat - 1] != 0)))
                problems_.push_back("the value made differs from its source");
            // Asked of new, copied and rebuilt values alike: a 0 must come within the 260 bytes.
            if (strnlen(reinterpret_cast<const char*>(made), kFlat) == kFlat)
                problems_.push_back("the value made has no terminator");
            // From here on the sequence owns the block; it may serve later copies and is given
            // back by a dispose, by the limit below or by EndSession.
            held_.push_back(place);
        }
        // Only where the model says the block was released. After a refused dispose it stays in
        // the list and is returned later.
        if (model.releases && given != nullptr) held_.erase(held_.begin() + long(heldIndex));
        if (selector == vk::kArbFlatSize && flatSize != (model.writesSize ? kFlat : 7))
            problems_.push_back("the flat size is " + std::to_string(flatSize));
        if (selector == vk::kArbFlatten) {
            const bool flat = std::memcmp(buffer.data(), source.data(), kFlat) == 0;
            bool untouched = true;
            for (size_t i = 0; i < buffer.size(); ++i) untouched = untouched && buffer[i] == 0xEE;
            bool tail = true;
            for (size_t i = kFlat; i < buffer.size(); ++i) tail = tail && buffer[i] == 0xEE;
            // Either the whole value is there with the 40 bytes behind it untouched, or nothing
            // was written at all; a partly filled buffer is a problem.
            if (model.writesFlat ? !(flat && tail) : !untouched) problems_.push_back("the flat buffer holds other bytes");
        }
        // Not too many values at once: the oldest goes back.
        while (held_.size() > 8) {
            (void)Request(vk::kArbDispose, refcon_, held_.front(), nullptr, nullptr, 0, 0, false, false);
            // At most one block is added per request, so one turn of the loop brings the list back
            // to 8.
            held_.erase(held_.begin());
        }
    }

    // Gives the parameter's value as 260 bytes for comparing before and after a project; zeros
    // remain where flattening fails.
    std::vector<uint8_t> Flat() {
        std::vector<uint8_t> flat(kFlat, 0);
        if (const int32_t r = In().arb().ArbFlatten(CurrentValue(), uint32_t(kFlat), flat.data()); r != vk::kErrNone)
            problems_.push_back("flatten answered " + CodeName(r));
        return flat;
    }

    void Project(std::string& what) {
        what = "project saved, values changed, project loaded";
        Announce(what);
        // A project holds the method as one of the popup's entries.
        if (method_ < 0 || method_ > 2) {
            // Changed in the model and the parameter alike, so that the comparison after loading
            // starts from a value a project can hold: 100 becomes 1.
            method_ = 1;
            In().params().Value(methodIndex_).u.popup.value = method_;
        }
        // Taken before the values are overwritten below; afterwards it can no longer be obtained.
        const std::vector<uint8_t> before = Flat();
        std::string text;
        try {
            text = session_->ProjectText();
            // The path and reverse are overwritten after saving, so finding them again at the end
            // shows that loading put them back.
            session_->SetMattePath("/else/where.png");
            In().params().Value(methodIndex_).u.popup.value = 2 - method_;
            In().params().Value(reverseIndex_).u.checkbox.value = reverse_ == 0 ? 1 : 0;
            session_->ApplyProjectText(text);
        } catch (const Error& e) {
            // An error in saving or loading ends the step at once; the problem noted stops the
            // sequence before a later step meets half-restored values.
            problems_.push_back(e.what());
            return;
        }
        if (Flat() != before) problems_.push_back("the flat value after loading differs from the saved one");
        if (session_->MattePath() != stored_) problems_.push_back("the path came back as \"" + session_->MattePath() + "\"");
        // Reverse is compared as on or off, because a 7 may come back as another value that also
        // means on.
        if (In().params().Value(methodIndex_).u.popup.value != method_ ||
            (In().params().Value(reverseIndex_).u.checkbox.value != 0) != (reverse_ != 0))
            problems_.push_back("the method or reverse came back otherwise");
        // The model takes the value as it came back, so later steps expect what the parameter now
        // holds.
        reverse_ = In().params().Value(reverseIndex_).u.checkbox.value;
    }

    void NoHandler(std::string& what) {
        // A mix of numbers, negative ones and the ends of the 32-bit range among them;
        // CheckNoHandler judges the reaction and its findings are taken over.
        const int32_t command =
            Pick<int32_t>({0, 2, 5, 6, 7, 8, 10, 12, 15, 20, 21, 23, 99, -1, INT_MAX, INT_MIN});
        what = "command " + std::to_string(command);
        Announce(what);
        for (std::string& p : CheckNoHandler(In(), command)) problems_.push_back(std::move(p));
    }

    Context& context_;
    // The single source of chance for all steps, which makes a sequence repeatable from its seed.
    std::mt19937_64 random_;
    MatteFiles files_;
    std::vector<Pooled> pool_;
    std::unique_ptr<Session> session_;
    uint32_t appId_ = vk::kAppIdHlDn;
    int32_t pathIndex_ = -1, methodIndex_ = -1, reverseIndex_ = -1;
    uint64_t refcon_ = vk::kPathParamRefcon;
    std::string stored_;
    // No value means nothing is registered, which is not the same as an empty path being
    // registered.
    std::optional<std::string> registered_;
    int32_t method_ = 0, reverse_ = 0;
    // Blocks made by the module and owned by the sequence; they must be returned to the instance
    // that made them before it goes.
    std::vector<void*> held_;
    std::vector<std::string> problems_;
    int step_ = 0;
};

void RunSequences(Context& context) {
    // Skips the 9 characters of "sequence " and reads the number: "sequence 3" gives 3.
    const int index = std::atoi(context.Part().c_str() + std::string("sequence ").size());
    // The large factor keeps sequences of neighbouring seeds apart: seed 1 with index 3 gives
    // 1000006, and seed 2 with the same index 2000009.
    Sequence sequence(context, context.Seed() * 1000003u + uint64_t(index));
    sequence.Run(kPlans[context.Level() - 1].steps);
}

// The two functions belong together: SequenceParts names the parts, and RunSequences finds the
// current name in context.Part(), which also labels its failures.
const Registrar kRandom{{
    .name = "random",
    .order = 50,
    .level = 3,
    .summary = "seeded random orders of commands and data requests, valid and invalid, each step held against a "
               "model (10,000 steps at level 5), reproducible from --seed",
    .parts = &SequenceParts,
    .run = &RunSequences,
    .weight = 3,
}};

}  // namespace
}  // namespace hostsim::validate
