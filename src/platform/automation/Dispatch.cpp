/*
 * Carries out late-bound calls from the tables that describe an interface. DispatchGetIDsOfNames
 * turns names into ids, and DispatchInvoke finds the member for an id and the kind of call. An
 * Invocation then matches the caller's arguments to parameters, converts them into values of its
 * own, calls the slot and hands the results back. Argument errors travel as ComError and come out
 * as plain HRESULTs, while a failure of the member itself is reported as DISP_E_EXCEPTION.
 */
#include "platform/automation/Dispatch.h"

#include "platform/automation/ComError.h"
#include "platform/automation/ComObject.h"
#include "platform/automation/Variants.h"

#include <array>

namespace platform {
namespace {

// Sizes the arrays in Invocation, whose constructor refuses a longer parameter list before it
// fills them. Raise this when an interface gets a member with more parameters, counting the
// result.
constexpr size_t kMaxParameters = 10;

template <class Predicate>
const MemberEntry* FindMember(const InterfaceTable& newest, Predicate matches)
{
    // Goes from the newest interface down to its bases, so a member of a derived interface hides a
    // base member that matches too.
    for (const InterfaceTable* table = &newest; table; table = table->base) {
        if (const auto member = std::ranges::find_if(table->members, matches); member != table->members.end())
            return &*member;
    }
    return nullptr;
}

// Script languages cannot tell a method from a property get, nor a put from a put by reference.
bool Serves(const MemberEntry& member, WORD flags)
{
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
        return member.kind == DISPATCH_PROPERTYPUT;
    // A call flagged only as a method also reaches a property get, but one flagged only as a get
    // does not reach a method.
    return member.kind != DISPATCH_PROPERTYPUT && (flags & (member.kind | DISPATCH_METHOD));
}

// The id of a parameter is its index in the table. AssignArguments depends on this when it uses
// the ids of named arguments as positions.
DISPID ParameterID(const MemberEntry& member, TextView name)
{
    for (size_t i = 0; i < member.parameters.size(); ++i) {
        if (EqualsNoCase(member.parameters[i].name, name))
            return static_cast<DISPID>(i);
    }
    return DISPID_UNKNOWN;
}

// A VT_ERROR holding DISP_E_PARAMNOTFOUND is Automation's way to pass an optional argument that
// was omitted.
bool IsLeftOut(const VARIANT* argument)
{
    return !argument || (argument->vt == VT_ERROR && argument->scode == DISP_E_PARAMNOTFOUND);
}

void SetDefault(const ParameterEntry& parameter, VARIANT& value)
{
    // Reached when the caller explicitly marks a required argument as omitted. CheckCount lets
    // that pass, because a VARIANT was supplied.
    if (!parameter.defaultValue)
        throw ComError(DISP_E_PARAMNOTOPTIONAL);
    // A VARIANT parameter has no fixed type, so its default arrives as a VT_I4.
    value.vt = parameter.type == VT_VARIANT ? VARTYPE{VT_I4} : parameter.type;
    value.lVal = *parameter.defaultValue;
}

void ConvertArgument(const ParameterEntry& parameter, const VARIANT& argument, VARIANT& value)
{
    const VARIANT source = Dereferenced(argument);
    const bool isNothing = source.vt == VT_EMPTY || source.vt == VT_NULL;
    if (parameter.type == VT_VARIANT) {
        // The member receives the caller's type unchanged, but by value: references were resolved
        // above.
        ThrowIfFailed(VariantCopy(&value, &source));
    } else if (isNothing && (parameter.iid || parameter.type == kByteArrayType)) {
        // Empty and Null stand for no object or no bytes. VariantChangeType would refuse both for
        // these types.
        value.vt = parameter.type;
    } else if (parameter.iid) {
        // The member's slot takes the pointer as the exact interface it declares, so it has to be
        // queried for here. The type is set only after success, so that a failed query leaves
        // nothing to release. A null object is passed on as null.
        if ((source.vt != VT_DISPATCH && source.vt != VT_UNKNOWN) ||
            (source.punkVal && FAILED(source.punkVal->QueryInterface(*parameter.iid, &value.byref))))
            throw ComError(DISP_E_TYPEMISMATCH);
        value.vt = parameter.type;
    } else {
        ThrowIfFailed(VariantChangeType(&value, &source, 0, parameter.type));
    }
}

// Tells whether WriteBack can store a value of the parameter's type in the caller's variable. The
// types must match exactly because raw bytes are copied: a LONG fits VT_BYREF | VT_I4, but would
// overrun VT_BYREF | VT_I2. A reference to a VARIANT takes any type.
bool CanReceive(const ParameterEntry& parameter, const VARIANT& argument)
{
    const bool takesAnyObject = parameter.iid && argument.vt == (VT_BYREF | VT_UNKNOWN);
    return (takesAnyObject || argument.vt == (VT_BYREF | VT_VARIANT) || argument.vt == (VT_BYREF | parameter.type)) &&
           argument.byref;
}

void WriteBack(const ParameterEntry& parameter, ScopedVariant& value, const VARIANT& argument)
{
    if (argument.vt == (VT_BYREF | VT_VARIANT)) {
        ThrowIfFailed(VariantClear(argument.pvarVal));
        *argument.pvarVal = value.Detach();
        return;
    }
    // What a typed reference points at is only valid when the parameter also goes in.
    if (parameter.direction == Direction::InOut) {
        // This copy shares its contents with the caller's variable, so clearing it frees the old
        // text or object before the bytes are overwritten.
        VARIANT old = Dereferenced(argument);
        ThrowIfFailed(VariantClear(&old));
    }
    // Detached, since ownership moves to the caller with the bytes. Otherwise the destructor of
    // `value` would free what the caller now holds.
    VARIANT moved = value.Detach();
    std::memcpy(argument.byref, ValueAddress(moved, parameter.type), ValueSize(parameter.type));
}

// Without an EXCEPINFO to fill, the error object stays on the thread for the caller.
HRESULT ReportException(HRESULT hr, EXCEPINFO* exception)
{
    if (!exception)
        return DISP_E_EXCEPTION;
    *exception = {};
    // The member's own HRESULT survives only here, as the return value is DISP_E_EXCEPTION in
    // either case.
    exception->scode = hr;
    IErrorInfo* taken = nullptr;
    // Takes the error object off the thread. If the member set none, `taken` stays null and the
    // texts remain empty.
    GetErrorInfo(0, &taken);
    if (const Reference<IErrorInfo> error{taken}) {
        error->GetSource(&exception->bstrSource);
        error->GetDescription(&exception->bstrDescription);
        error->GetHelpFile(&exception->bstrHelpFile);
        error->GetHelpContext(&exception->dwHelpContext);
    }
    return DISP_E_EXCEPTION;
}

// One late-bound call. The member works on converted copies, which are written back once it has succeeded.
class Invocation
{
public:
    // Does all checks and conversions, so the member does not run at all if one argument is wrong.
    // It keeps references to `member` and `arguments`, which must outlive it.
    Invocation(const MemberEntry& member, const DISPPARAMS& arguments, UINT* badArgument)
        : m_member(member), m_parameters(member.parameters), m_arguments(arguments), m_badArgument(badArgument)
    {
        if (m_parameters.size() > kMaxParameters)
            throw ComError(E_UNEXPECTED);
        // The order matters: CheckCount and Prepare read m_supplied, which is filled here.
        AssignArguments();
        CheckCount();
        for (size_t i = 0; i < m_parameters.size(); ++i)
            Prepare(i);
    }

    HRESULT Call(IUnknown* object) { return m_member.call(object, m_addresses.data()); }

    // Call this only after Call has succeeded. Otherwise the destructor releases the values and
    // the caller's variables stay as they were.
    void HandOutResults(VARIANT* result)
    {
        for (size_t i = 0; i < m_parameters.size(); ++i) {
            if (IsResult(i)) {
                // Without a place for the result the value stays in m_values and is released with
                // it.
                if (result)
                    *result = m_values[i].Detach();
            } else if (m_parameters[i].direction != Direction::In && CanReceive(m_parameters[i], *m_supplied[i])) {
                WriteBack(m_parameters[i], m_values[i], *m_supplied[i]);
            }
        }
    }

private:
    // A last out parameter that the caller left out is treated like a declared result and returned
    // through `result`.
    bool IsResult(size_t i) const
    {
        const Direction direction = m_parameters[i].direction;
        return direction == Direction::Result ||
               (direction == Direction::Out && i + 1 == m_parameters.size() && IsLeftOut(m_supplied[i]));
    }

    // The value of a put is the last argument, whatever optional ones were left out in front of it.
    void AssignArguments()
    {
        // The number of parameters still free for arguments. The result is excluded, so no
        // argument can be assigned to it.
        size_t open = m_parameters.size() - (HasResultParameter() ? 1 : 0);
        UINT next = 0;
        if (m_member.kind == DISPATCH_PROPERTYPUT) {
            if (m_arguments.cArgs == 0)
                throw ComError(DISP_E_BADPARAMCOUNT);
            // The value comes first in rgvarg. Stepping `next` past it also skips its entry among
            // the named ids, which is no parameter position.
            m_supplied[--open] = &m_arguments.rgvarg[next++];
        }
        // Besides reporting the error, this keeps the positions computed below within the free
        // parameters.
        if (m_arguments.cArgs - next > open)
            throw ComError(DISP_E_BADPARAMCOUNT);

        const UINT firstPositional = std::max(next, m_arguments.cNamedArgs);
        // Automation passes arguments in reverse, named ones first. For a call with a, b and c,
        // rgvarg holds c, b, a, so index 0 goes to parameter 2. For a put with one index it holds
        // value, index, and index 1 goes to parameter 0.
        for (UINT i = firstPositional; i < m_arguments.cArgs; ++i)
            m_supplied[m_arguments.cArgs - 1 - i] = &m_arguments.rgvarg[i];
        for (UINT i = next; i < firstPositional; ++i) {
            const auto position = static_cast<size_t>(m_arguments.rgdispidNamedArgs[i]);
            // Positional arguments are already in place, so this also catches a parameter given
            // twice. A negative id becomes a huge position through the cast and is refused as
            // well.
            if (position >= open || m_supplied[position]) {
                SetOptional(m_badArgument, i);
                throw ComError(DISP_E_PARAMNOTFOUND);
            }
            m_supplied[position] = &m_arguments.rgvarg[i];
        }
    }

    bool HasResultParameter() const
    {
        return !m_parameters.empty() && m_parameters.back().direction == Direction::Result;
    }

    void CheckCount() const
    {
        for (size_t i = 0; i < m_parameters.size(); ++i) {
            if (!m_supplied[i] && !m_parameters[i].defaultValue && !IsResult(i))
                throw ComError(DISP_E_BADPARAMCOUNT);
        }
    }

    // Converts one argument and records where the member finds it.
    void Prepare(size_t i)
    {
        const ParameterEntry& parameter = m_parameters[i];
        try {
            SetValue(i);
        } catch (const ComError&) {
            // The caller expects the index in its own reversed array. m_supplied[i] is not null
            // here: a parameter without an argument has a default or is a result, and neither
            // makes SetValue throw.
            SetOptional(m_badArgument, static_cast<UINT>(m_supplied[i] - m_arguments.rgvarg));
            throw;
        }
        m_pointers[i] = ValueAddress(m_values[i], parameter.type);
        // An in parameter is loaded from the value itself. The others are pointers in C++, so what
        // is loaded is the pointer kept in m_pointers: for a LONG* that is the address of lVal.
        // Both point into this object, which must therefore not be moved before Call.
        m_addresses[i] = parameter.direction == Direction::In ? m_pointers[i] : static_cast<void*>(&m_pointers[i]);
    }

    void SetValue(size_t i)
    {
        const ParameterEntry& parameter = m_parameters[i];
        if (parameter.direction == Direction::Out || parameter.direction == Direction::Result) {
            // Checked before the call, so that a member does not run when its output could not be
            // delivered.
            if (!IsResult(i) && !CanReceive(parameter, *m_supplied[i]))
                throw ComError(DISP_E_TYPEMISMATCH);
            m_values[i].vt = parameter.type == VT_VARIANT ? VARTYPE{VT_EMPTY} : parameter.type;
        } else if (IsLeftOut(m_supplied[i])) {
            SetDefault(parameter, m_values[i]);
        } else {
            // An in-out argument passed by value is accepted, and its new value is dropped later.
            // One passed by reference shows that the caller wants the value back, so a reference
            // of the wrong type is an error.
            const bool wouldLoseResult = parameter.direction == Direction::InOut && (m_supplied[i]->vt & VT_BYREF) &&
                                         !CanReceive(parameter, *m_supplied[i]);
            if (wouldLoseResult)
                throw ComError(DISP_E_TYPEMISMATCH);
            ConvertArgument(parameter, *m_supplied[i], m_values[i]);
        }
    }

    const MemberEntry& m_member;
    std::span<const ParameterEntry> m_parameters;
    const DISPPARAMS& m_arguments;
    UINT* m_badArgument;
    // In the order of the parameters, pointing into the caller's rgvarg; null where nothing was
    // given.
    std::array<const VARIANT*, kMaxParameters> m_supplied{};
    // Owns the converted copies until HandOutResults detaches them.
    std::array<ScopedVariant, kMaxParameters> m_values;
    std::array<void*, kMaxParameters> m_pointers{};  // To each value: the argument itself of an out parameter.
    std::array<void*, kMaxParameters> m_addresses{}; // Of each argument.
};

HRESULT InvokeMember(const MemberEntry& member, IUnknown* object, const DISPPARAMS& arguments, VARIANT* result,
                     EXCEPINFO* exception, UINT* badArgument)
{
    Invocation invocation(member, arguments, badArgument);
    if (const HRESULT hr = invocation.Call(object); FAILED(hr))
        return ReportException(hr, exception);
    invocation.HandOutResults(result);
    return S_OK;
}

// The single parameter is the object returned, so arguments in such a call cannot belong to the
// property itself.
bool IsPlainObjectProperty(const MemberEntry& member)
{
    return member.kind == DISPATCH_PROPERTYGET && member.parameters.size() == 1 &&
           member.parameters.front().type == VT_DISPATCH;
}

// A script's message.Transactions(0) arrives as one call. Its arguments are for the default member of the property.
HRESULT InvokeDefaultOf(const MemberEntry& property, IUnknown* object, DISPPARAMS& arguments, VARIANT* result,
                        EXCEPINFO* exception, UINT* badArgument)
{
    // Keeps the object alive until the second call has returned.
    ScopedVariant value;
    if (const HRESULT hr = InvokeMember(property, object, {}, &value, exception, badArgument); FAILED(hr))
        return hr;
    if (!value.pdispVal)
        return DISP_E_BADPARAMCOUNT;
    const HRESULT hr =
        value.pdispVal->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                               &arguments, result, exception, badArgument);
    // An object without a default member means that the arguments were simply too many for the
    // property.
    return hr == DISP_E_MEMBERNOTFOUND ? DISP_E_BADPARAMCOUNT : hr;
}

// AssignArguments relies on this: with more named arguments than arguments it would read past the
// end of rgvarg.
bool IsWellFormed(const DISPPARAMS* arguments)
{
    return arguments && arguments->cNamedArgs <= arguments->cArgs && (arguments->rgvarg || arguments->cArgs == 0) &&
           (arguments->rgdispidNamedArgs || arguments->cNamedArgs == 0);
}

} // namespace

HRESULT DispatchGetIDsOfNames(const InterfaceTable& table, LPOLESTR* names, UINT count, DISPID* ids) noexcept
{
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    // The names are plain texts, not BSTRs.
    const auto name = [&](UINT i) { return TextView(static_cast<LPCOLESTR>(names[i])); };
    const MemberEntry* member =
        FindMember(table, [wanted = name(0)](const MemberEntry& entry) { return EqualsNoCase(entry.name, wanted); });
    // The first name is the member, the others are names of its parameters. If the member is
    // unknown, so are they.
    ids[0] = member ? member->id : DISPID_UNKNOWN;
    for (UINT i = 1; i < count; ++i)
        ids[i] = member ? ParameterID(*member, name(i)) : DISPID_UNKNOWN;
    // One unknown name fails the call, yet `ids` is completely filled and the ids that were found
    // can be used.
    return std::find(ids, ids + count, DISPID_UNKNOWN) == ids + count ? S_OK : DISP_E_UNKNOWNNAME;
}

// `object` must be the very interface that `table` describes, because the slot casts it down
// without a query.
HRESULT DispatchInvoke(const InterfaceTable& table, IUnknown* object, DISPID id, WORD flags, DISPPARAMS* arguments,
                       VARIANT* result, EXCEPINFO* exception, UINT* badArgument) noexcept
{
    // Removes an error left on the thread by an earlier call, which ReportException could
    // otherwise attach to this one.
    SetErrorInfo(0, nullptr);
    VariantInit(result);
    if (!IsWellFormed(arguments))
        return E_INVALIDARG;
    // A property's get and put may share one id, so the kind of call has to decide between them.
    const MemberEntry* member =
        FindMember(table, [&](const MemberEntry& entry) { return entry.id == id && Serves(entry, flags); });
    if (!member)
        return DISP_E_MEMBERNOTFOUND;

    // The function is noexcept, so a ComError that got past this point would end the process.
    return AsResult([&] {
        if (arguments->cArgs > 0 && IsPlainObjectProperty(*member))
            return InvokeDefaultOf(*member, object, *arguments, result, exception, badArgument);
        return InvokeMember(*member, object, *arguments, result, exception, badArgument);
    });
}

} // namespace platform
