// Calls every member of every class with arguments that no careful host would pass. The members come from the type
// library's tables and the classes from the class table, so nothing that is added later can be forgotten.

#include "frame/Server.h"
#include "platform/automation/Variants.h"
#include "support/LateBound.h"
#include "typelib/TellerworkTables.h"

#include <deque>

using namespace test;
using platform::Direction;
using platform::InterfaceTable;
using platform::MemberEntry;
using platform::ParameterEntry;

namespace {

// What every parameter of a call gets, by its type.
struct Arguments
{
    // Shown when the early and the late answer differ.
    const char* name;
    // Used for VT_I4, VT_DATE and VT_CY, and for a VARIANT in the rows whose text is not null.
    LONG number;
    const char16_t* text; // Null for a null BSTR.
    bool hasObjects;      // A stranger for IUnknown and VARIANT; no typed interface is ever given.
};

// Must stand before kArguments, which keeps a pointer into it: within one file, such objects are
// initialized from top to bottom.
const std::u16string kLongText(5000, u'Ж');

// The null row must stay first. Check uses it for the calls without out pointers, and as the only
// row for members that take no input.
const Arguments kArguments[] = {
    {"null", 0, nullptr, false},
    {"empty", -1, u"", false},
    {"lowest", INT32_MIN, u"<'\"]/..%s{}\n", true},
    {"highest", INT32_MAX, kLongText.c_str(), true},
};

// A parameter that no branch gives a value keeps its bare type, such as VT_BSTR in the null row.
// The factor 2^32 spreads a LONG over the range of a CY: INT32_MIN gives exactly -2^63 and
// INT32_MAX gives 2^63 - 2^32, so neither product overflows.
Variant ValueFor(const ParameterEntry& parameter, const Arguments& arguments)
{
    // A lambda, so that the foreign object is only created when a branch asks for it.
    const auto stranger = [] { return CreateInstance<IDispatch>(u"Microsoft.XMLDOM"); };
    Variant value;
    // VT_VARIANT on its own is no type that a VARIANT can hold, so an out VARIANT starts as
    // VT_EMPTY.
    if (parameter.direction == Direction::Out || parameter.direction == Direction::Result)
        value.vt = parameter.type == VT_VARIANT ? VARTYPE{VT_EMPTY} : parameter.type;
    else if (parameter.type == VT_I4 || (parameter.type == VT_VARIANT && arguments.text))
        value = arguments.number;
    else if (parameter.type == VT_BSTR && arguments.text)
        value = BString::Attach(SysAllocString(arguments.text));
    else if (parameter.type == VT_DATE)
        value = qvCOM::Date(arguments.number);
    else if (parameter.type == VT_CY)
        value = qvCOM::Currency(CY{LONGLONG{arguments.number} * (LONGLONG{1} << 32)});
    else if (parameter.iid && *parameter.iid == IID_IUnknown && arguments.hasObjects)
        value = IPtr<IUnknown>(stranger());
    else if (parameter.type != VT_VARIANT)
        value.vt = parameter.type;
    return value;
}

// Everything but In counts, Result too. CallLate therefore has to drop the Result before it asks.
bool IsOut(const ParameterEntry& parameter)
{
    return parameter.direction != Direction::In;
}

// Null when the object lacks the interface, since the result of QueryInterface shows only in the
// pointer. The pointer is typed as IUnknown but still is the table's own interface, which
// CallEarly and CallLate rely on.
IPtr<IUnknown> InterfaceOf(const IPtr<IUnknown>& object, const InterfaceTable& table)
{
    void* found = nullptr;
    object->QueryInterface(*table.iid, &found);
    return IPtr<IUnknown>::Attach(static_cast<IUnknown*>(found));
}

// Hands member.call one address for each parameter, which points to where the argument is stored.
HRESULT CallEarly(const IPtr<IUnknown>& object, const MemberEntry& member, const Arguments& arguments,
                  bool withOutPointers)
{
    // Deques, because emplace_back leaves the earlier elements where they are. A vector could move
    // them, and the addresses already collected would dangle.
    std::deque<Variant> values;
    std::deque<void*> pointers;
    std::vector<void*> addresses;
    for (const ParameterEntry& parameter : member.parameters) {
        void* value = platform::ValueAddress(values.emplace_back(ValueFor(parameter, arguments)), parameter.type);
        // An In LONG gives a LONG*. An out LONG is itself passed as a LONG*, so its address is a
        // LONG**, and the extra pointer is what can be null.
        addresses.push_back(IsOut(parameter) ? &pointers.emplace_back(withOutPointers ? value : nullptr) : value);
    }
    return member.call(object.Get(), addresses.data());
}

// Makes the same call through IDispatch::Invoke and brings its result into the form that CallEarly
// gives, so that Check can compare the two.
HRESULT CallLate(const IPtr<IUnknown>& object, const MemberEntry& member, const Arguments& arguments)
{
    std::deque<Variant> values;
    // Plain VARIANTs that free nothing; what they point to belongs to values, which has to outlive
    // the call.
    std::vector<VARIANT> reversed;
    for (const ParameterEntry& parameter : member.parameters) {
        // Invoke hands the result back through a parameter of its own, so it is no argument.
        if (parameter.direction == Direction::Result)
            continue;
        VARIANT argument = values.emplace_back(ValueFor(parameter, arguments));
        if (IsOut(parameter)) {
            argument.vt = VT_BYREF | VT_VARIANT;
            argument.pvarVal = &values.back();
        }
        // DISPPARAMS wants the last argument first.
        reversed.insert(reversed.begin(), argument);
    }
    // A property put must name its new value with this DISPID. The new value is the last parameter
    // and so stands at reversed[0]. For other kinds the count of named arguments is 0 and the
    // pointer is not looked at.
    DISPID putValue = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{reversed.data(), &putValue, static_cast<UINT>(reversed.size()),
                          member.kind == DISPATCH_PROPERTYPUT};
    Variant result;
    EXCEPINFO exception{};
    const HRESULT hr =
        static_cast<IDispatch*>(object.Get())
            ->Invoke(member.id, IID_NULL, 0, member.kind, &parameters, result.Receive(), &exception, nullptr);
    // Both strings are null unless Invoke filled them in, and SysFreeString accepts null.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    return hr == DISP_E_EXCEPTION ? exception.scode : hr;
}

LateBound NewCustomer()
{
    const LateBound customer = LateBound(u"Norvik.FNXBanking")(u"NewCustomer", 280, u"12345678");
    customer.Put(u"Fields", u"SecurityMediaDetailID", u"Pin.TAN.Verfahren");
    customer.Put(u"Fields", u"CommunicationsService", u"2");
    customer.Put(u"Fields", u"CommunicationsAddress", u"127.0.0.1:1");
    return customer;
}

// Has one transaction, so that Item 0 exists for kMadeByOthers. Only a signed message has a
// signature to give.
LateBound NewMessage(bool isSigned)
{
    const LateBound message(u"Norvik.FNXMessage");
    const LateBound order = LateBound(u"Norvik.FNXBanking")(u"NewSegment", u"HKEND");
    order.Put(u"Item", 2, u"1");
    message(u"AddTransaction", order.Object());
    if (isSigned) {
        const LateBound customer = NewCustomer();
        customer.Put(u"Fields", u"UserID", u"user");
        customer.Put(u"Fields", u"CustomerSystemID", u"1");
        customer(u"SignMessage", message.Object(), u"12345");
    }
    return message;
}

// How a host comes by an object of a class that it cannot create.
const std::map<std::u16string_view, Variant (*)()> kMadeByOthers = {
    {u"Norvik.FNXTransactions", [] { return NewMessage(false)(u"Transactions"); }},
    {u"Norvik.FNXTransaction", [] { return LateBound(NewMessage(false)(u"Transactions"))(u"Item", 0); }},
    {u"Norvik.FNXSignatures", [] { return NewMessage(false)(u"Signatures"); }},
    {u"Norvik.FNXSignature", [] { return LateBound(NewMessage(true)(u"Signatures"))(u"Item", 0); }},
    {u"Norvik.FNXCustomers", [] { return LateBound(u"Norvik.FNXBanking")(u"Customers"); }},
    {u"Norvik.FNXDialog",
     [] { return LateBound(u"Norvik.FNXBanking")(u"NewDialog", NewCustomer().Object(), Variant()); }},
    {u"Norvik.FNXSyntaxElement", [] { return LateBound(u"Norvik.FNXSyntaxElements")(u"AddNew"); }},
};

// "Norvik.X" becomes "X", because googletest allows no dot in the name of a test; Fresh puts the
// prefix back. The names must also differ from each other.
std::vector<std::string> AllProgIDs()
{
    std::vector<std::string> names = {"FNXSecurityTAN", "FNXTransportTCPIP", "FNXTransportHTTP",
                                      "FNXDTAUSFile",   "FNXDTAZVFile",      "FNXSwiftStatement"};
    for (const frame::ClassEntry& entry : frame::ClassTable())
        names.push_back(Utf8(entry.progID.substr(entry.progID.find(u'.') + 1)));
    return names;
}

class EveryMethod : public testing::TestWithParam<std::string>
{
protected:
    // Makes a new object for each call, so that no call sees what an earlier one left behind. Null
    // when the class lacks the interface.
    static IPtr<IUnknown> Fresh(const InterfaceTable& table)
    {
        const BString progID("Norvik." + GetParam());
        const auto maker = kMadeByOthers.find(progID.View());
        return InterfaceOf(
            maker != kMadeByOthers.end() ? maker->second().ToUnknown() : CreateInstance<IUnknown>(progID), table);
    }

    // Compares results only: a bad argument may succeed or fail, but it must do so alike on both
    // ways.
    static void Check(const InterfaceTable& table, const MemberEntry& member)
    {
        SCOPED_TRACE(Utf8(table.name) + "::" + Utf8(member.name) + (member.kind == DISPATCH_PROPERTYPUT ? " put" : ""));
        if (std::ranges::any_of(member.parameters, IsOut)) {
            EXPECT_TRUE(FAILED(CallEarly(Fresh(table), member, kArguments[0], false))) << "without out pointers";
        }
        for (const Arguments& arguments : kArguments) {
            const HRESULT early = CallEarly(Fresh(table), member, arguments, true);
            // Late binding has only one code for success.
            if (member.id != DISPID_UNKNOWN) {
                // An early S_FALSE is expected as S_OK, while an early E_INVALIDARG is expected
                // unchanged.
                EXPECT_EQ(CallLate(Fresh(table), member, arguments), FAILED(early) ? early : S_OK) << arguments.name;
            }
            // With no input in front, the other rows are not tried.
            if (member.parameters.empty() || IsOut(member.parameters.front()))
                break;
        }
    }
};

TEST_P(EveryMethod, AnswersBadArgumentsAlikeEarlyAndLateBound)
{
    // A text argument may be taken for a relative file name, so the working directory is moved
    // first.
    std::filesystem::current_path(Home());
    size_t interfaces = 0;
    for (const InterfaceTable* table : TellerworkTables()) {
        if (!Fresh(*table))
            continue;
        ++interfaces;
        for (const MemberEntry& member : table->members)
            Check(*table, member);
    }
    // Without this, a class that offers none of the interfaces would pass without a single call.
    EXPECT_GT(interfaces, 0U);

    Call(CreateInstance<IFNXSyntax>(CLSID_FNXSyntax), &IFNXSyntax::Clear);
    // S_OK means that nothing holds the module any more, so a reference that one of the calls
    // above failed to release shows here.
    EXPECT_EQ(DllCanUnloadNow(), S_OK) << "an object has leaked";
}

INSTANTIATE_TEST_SUITE_P(Classes, EveryMethod, testing::ValuesIn(AllProgIDs()),
                         [](const auto& test) { return test.param; });

} // namespace
