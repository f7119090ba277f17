/*
 * Turns the exception being handled into a code and text for the host, by throwing it again and
 * catching it by type. Return codes of the bank travel as HRESULTs of FACILITY_CONTROL until one
 * of the Rethrow functions wraps them in a library error. For a response the wrapper also carries
 * the bank's code, which ResultOfFailure then prefers to the library's.
 */
#include "dialog/ActivityResult.h"

namespace {

class ResponseError final : public qvCOM::Error
{
public:
    explicit ResponseError(const ActivityResult& result)
        : Error(qvCOM::ControlError(fnxErrorCantParseMessage), result.text), m_hbciCode(result.code)
    {}

    LONG HbciCode() const { return m_hbciCode; }

private:
    LONG m_hbciCode;
};

LONG ResultCodeOf(HRESULT hr)
{
    constexpr LONG kFacilityMask = 0x1FFF;
    constexpr LONG kCodeMask = 0xFFFF;
    // 0x800A2332 has facility 10, which is FACILITY_CONTROL, and gives 9010. Other failures stay
    // whole and thus negative, so IsHbciCode turns them down.
    return (hr >> 16 & kFacilityMask) == FACILITY_CONTROL ? hr & kCodeMask : hr;
}

// The library's own codes begin where the four digits of HBCI end.
bool IsHbciCode(HRESULT hr)
{
    const LONG code = ResultCodeOf(hr);
    return code >= 0 && code < fnxErrorCantBuildMessage;
}

} // namespace

ActivityResult ResultOfFailure()
{
    try {
        throw;
    } catch (const ResponseError& error) {
        return {error.HbciCode(), error.Description()};
    } catch (const qvCOM::Exception& error) {
        return {ResultCodeOf(error.Code()), error.Description()};
    } catch (const platform::ComError& error) {
        return {ResultCodeOf(error.Code()), error.Reason()};
    } catch (...) {
        return {E_UNEXPECTED, {}};
    }
}

void RethrowAsPreparationFailure()
{
    constexpr HRESULT kCantBuildMessage = qvCOM::ControlError(fnxErrorCantBuildMessage);
    try {
        throw;
    } catch (const platform::ComError& error) {
        // Only the text of the bank survives here; its code is replaced.
        if (IsHbciCode(error.Code()))
            throw qvCOM::Error(kCantBuildMessage, ResultOfFailure().text);
        throw;
    } catch (...) {
        throw qvCOM::Error(kCantBuildMessage, u"General error preparing message.");
    }
}

void RethrowAsResponseFailure()
{
    try {
        throw;
    } catch (const platform::ComError& error) {
        // There is no catch-all as in the preparation case: an exception of another type passes
        // through unchanged.
        if (IsHbciCode(error.Code()))
            throw ResponseError(ResultOfFailure());
        throw;
    }
}
