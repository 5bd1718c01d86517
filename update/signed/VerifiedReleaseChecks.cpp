/*
 * Decides whether a release may be installed, and words the refusal if not.
 * RefusalOfVerifiedRelease asks NumberRefusal first and ExpiryRefusal second; an empty string
 * means pass at each step. AcceptSignedRelease hands the text to NoteFailure unchanged, so each
 * refusal must already be a complete message.
 */
#include "update/signed/VerifiedReleaseChecks.h"

#include "sys/Log.h"
#include "sys/UtcTime.h"
#include "update/signed/ReleaseExpiry.h"
#include "update/signed/ReleaseNumberBounds.h"

namespace {

// Carries its own separator, so the text before it must end without punctuation.
constexpr const wchar_t* kNothingChanged = L"; nothing was changed";

std::wstring NumberRefusal(int64_t offered, const std::wstring& configuredMinimum) {
    const MinimumRelease minimum = ChooseMinimumRelease(configuredMinimum);
    // A bad setting refuses every release, whatever number is offered, instead of running without
    // a minimum.
    if (!minimum.valid)
        return NotAuthenticFailure(L"the configured MinimumRelease is not a release number (a "
                                   L"whole number below 2^53)");
    if (offered >= kReleaseNumberLimit)
        return NotAuthenticFailure(
            L"it offers release " + std::to_wstring(offered) +
            L", 2^53 or more: no operator gets that far, and accepting it would lock this "
            L"installation out of every later release");
    // The minimum itself is accepted: with a minimum of 12, release 11 is refused and 12 passes.
    if (offered < minimum.number)
        return NotAuthenticFailure(L"it offers release " + std::to_wstring(offered) +
                                   L", below release " + std::to_wstring(minimum.number) +
                                   L", the oldest this launcher accepts (MinimumRelease)");
    return L"";
}

std::wstring ExpiryRefusal(const KeyValueMap& manifest, int64_t release,
                           const VerifiedReleaseContext& context) {
    const ReleaseExpiry expiry = JudgeReleaseExpiry(manifest, context.now);
    switch (expiry.state) {
    case ReleaseExpiryState::Fresh:
        return L"";
    case ReleaseExpiryState::Malformed:
        return NotAuthenticFailure(L"the signed manifest has no valid expires line");
    // Worded without NotAuthenticFailure, because here the remedy is the operator's renewal; the
    // closing words are therefore appended by hand.
    case ReleaseExpiryState::Missing:
        // Every manifest signed before expiries existed could be served for ever.
        return L"the resource host's release " + std::to_wstring(release) +
               L" has no expiry (it was signed by an older varnoq-publish); the operator "
               L"renews it with varnoq-publish SITE_DIR --refresh KEYFILE" +
               kNothingChanged;
    case ReleaseExpiryState::Expired:
        break;
    }
    // The clock hint needs a host date before the expiry and a large enough gap. With expiry 5000,
    // host date 4000 and now 9000, the gap is 5000 seconds, and the hint appears if that reaches
    // kHostClockToleranceSeconds. A host date of 6000 gives no hint, since the host's clock is
    // past the expiry too.
    std::wstring text = L"the resource host's release is older than its expiry; the "
                        L"operator's host may be stale or hijacked (release " +
                        std::to_wstring(release) + L" expired at " + UtcTimeText(expiry.expires) +
                        L", this computer's clock says " + UtcTimeText(context.now) + L")";
    // A host whose own clock is still before the expiry points at this computer's clock.
    if (context.hostDate > 0 && context.hostDate < expiry.expires &&
        context.now - context.hostDate >= kHostClockToleranceSeconds)
        text += L"; this computer's clock is " + DurationText(context.now - context.hostDate) +
                L" ahead of the resource host's: if its date is wrong, set it right and start "
                L"again";
    return text + kNothingChanged;
}

} // namespace

// Also used by UpdateWorkflow::RefuseRelease, so a text that went through here must not be passed
// to that method, or the wording would be doubled.
std::wstring NotAuthenticFailure(const std::wstring& why) {
    return L"the release on the resource host is not authentic: " + why + kNothingChanged;
}

std::wstring RefusalOfVerifiedRelease(const KeyValueMap& manifest, const SignedManifest& release,
                                      const VerifiedReleaseContext& context) {
    // The note is only logged; a clock difference alone refuses nothing.
    if (const std::wstring note = HostClockNote(context.hostDate, context.now); !note.empty())
        LogText(note);
    // A release that fails both checks is reported for its number, not its expiry.
    if (std::wstring refusal = NumberRefusal(release.release, context.configuredMinimum);
        !refusal.empty())
        return refusal;
    return ExpiryRefusal(manifest, release.release, context);
}
