/*
 * Lists the classes that this component offers, each with its CLSID, its names and the function
 * that creates it, and gives the list to the frame. The payment files bring creators of their own,
 * while the SWIFT classes share one template and differ only in their CLSID.
 */
#include "components/records/Records.h"
#include "frame/DataObjectImpl.h"

namespace {

// Nothing reads into a SWIFT text, so these classes only keep their bytes.
template <const CLSID& Clsid>
constexpr frame::Creator kNewSwiftText = frame::New<frame::DataObjectImpl<Clsid>>;

constexpr frame::ClassEntry kClasses[] = {
    {CLSID_FNXDTAUSFile, u"Norvik.FNXDTAUSFile", u"Norvik QVFNX FNXDTAUSFile Class", NewFNXDTAUSFile},
    {CLSID_FNXDTAZVFile, u"Norvik.FNXDTAZVFile", u"Norvik QVFNX FNXDTAZVFile Class", NewFNXDTAZVFile},
    {CLSID_FNXSwiftTextBlock, u"Norvik.FNXSwiftTextBlock", u"Norvik QVFNX FNXSwiftTextBlock Class",
     kNewSwiftText<CLSID_FNXSwiftTextBlock>},
    {CLSID_FNXSwiftStatement, u"Norvik.FNXSwiftStatement", u"Norvik QVFNX FNXSwiftStatement Class",
     kNewSwiftText<CLSID_FNXSwiftStatement>},
    {CLSID_FNXSwiftInterimTransactionReport, u"Norvik.FNXSwiftInterimTransactionReport",
     u"Norvik QVFNX FNXSwiftInterimTransactionReport Class", kNewSwiftText<CLSID_FNXSwiftInterimTransactionReport>},
    {CLSID_FNXSwiftStatementOfHoldings, u"Norvik.FNXSwiftStatementOfHoldings",
     u"Norvik QVFNX FNXSwiftStatementOfHoldings Class", kNewSwiftText<CLSID_FNXSwiftStatementOfHoldings>},
};

} // namespace

std::span<const frame::ClassEntry> frame::ClassTable()
{
    // The span refers to a constant with static lifetime, so it stays valid after the return.
    return kClasses;
}
