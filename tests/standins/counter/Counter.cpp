/*
 * Serves a counter that tells its listeners when something is added to it. Add and AddCounter both
 * go through Count, which refuses negative steps and fires the event with the old and the new
 * value. Setting the value directly fires nothing.
 */
#include "frame/EventSource.h"
#include "frame/Object.h"
#include "frame/Server.h"
#include "typelib/CounterTables.h"

namespace {

class Counter final
    : public frame::Object<CLSID_Counter, ICounter2, ISupportErrorInfo, frame::EventSource<DCounterEvents>>
{
public:
    HRESULT get_Value(LONG* plValue) override
    {
        return Returning(plValue, [&] { return m_value; });
    }
    HRESULT put_Value(LONG lValue) override
    {
        return Guarded([&] { m_value = lValue; });
    }
    HRESULT Add(LONG lStep, LONG* plValue) override
    {
        return Returning(plValue, [&] { return Count(lStep); });
    }
    HRESULT AddCounter(ICounter* piOther) override
    {
        return Guarded([&] { Count(Call(piOther, &ICounter::get_Value)); });
    }

    HRESULT Describe(BSTR* psText, LONG* plLength) override
    {
        // The caller's string is taken over, extended and handed back: with "n=" and a value of 7
        // it becomes "n=7", and the length is 3.
        return Returning(plLength, [&] {
            *psText = BString::Attach(*psText).AppendFormat(u"{}", m_value).Detach();
            return SysStringLen(*psText);
        });
    }

private:
    LONG Count(LONG step)
    {
        if (step < 0)
            throw qvCOM::Error(E_INVALIDARG, u"Rückwärts geht es nicht.");
        const LONG old = std::exchange(m_value, m_value + step);
        // Fired after the change, so a listener that reads the value already gets the new one: 5
        // plus a step of 3 reports 5 and 8.
        Events().Fire(DCounterEvents::kOnChange, old, m_value);
        return m_value;
    }

    LONG m_value = 0;
};

constexpr frame::ClassEntry kClasses[] = {{CLSID_Counter, u"Test.Counter", u"A counter", frame::New<Counter>}};

} // namespace

std::span<const frame::ClassEntry> frame::ClassTable()
{
    return kClasses;
}
