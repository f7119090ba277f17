// Loading and decoding segments. A file named on the command line takes the place of the built-in parameter data.

#include "Bench.h"
#include "frame/PersistentObject.h"
#include "platform/system/File.h"

namespace {

// A count of zero or less gives an empty string.
std::string Repeated(std::string_view text, int64_t count)
{
    std::string result;
    for (int64_t i = 0; i < count; ++i)
        result += text;
    return result;
}

// One HIUPD segment with as many allowed orders as asked for. The fixed part ends in a plus sign
// and each order begins with one, so an empty element stands before the list.
std::string AccountInformation(int64_t orders)
{
    return "HIUPD:4:6:3+1234567890::280:10020030+DE02120300000000202051+kunde+1+EUR+Mustermann+Erika+Girokonto+" +
           Repeated("+HKCCS:1", orders) + "'";
}

std::string SepaAccounts(int64_t accounts)
{
    // One HISPA segment with an element for each account; with none it is just the head and the
    // closing quote.
    return "HISPA:5:1:3" + Repeated("+J:DE02120300000000202051:BYLADEM1001:1234567890::280:10020030", accounts) + "'";
}

// As large as the parameter data of a big bank: about 170 segments and 21 KB.
std::string ParameterData()
{
    const std::string tanMethods =
        Repeated(":912:2:HHD1.4OPT:HHDOPT1:1.4:chipTAN optisch:6:1:TAN-Nummer:3:J:2:N:0:0:N:J:00:2:N:1", 7);
    const std::string formats = Repeated(":urn?:iso?:std?:iso?:20022?:tech?:xsd?:pain.001.001.03", 8);
    const std::string orders = "HICCSS:6:1:3+1+1+0'HISALS:7:7:3+1+1+0'HIKAZS:8:7:3+1+1+0+360:J:N'"
                               "HICSES:9:1:3+1+1+0+1:400'HIDMES:10:1:3+1+1+0+1:30:1:30:1000:J:N'"
                               "HICDES:11:1:3+1+1+0+4:1:400:0102030612:"
                               "01020304050607080910111213141516171819202122232425262728293099'";
    // This makes 1 HIBPA, 3 HITANS, 12 HISPAS, 24 times the 6 segments of orders, 1 HIPINS and 10
    // HIUPD, 171 in all. The copies are identical, so their segment numbers repeat.
    return "HIBPA:3:3:3+12+280:10020030+Musterbank+3+1+300+0'" +
           Repeated("HITANS:4:6:3+1+1+0+J:N:0" + tanMethods + "'", 3) +
           Repeated("HISPAS:5:1:3+1+1+0+J:N:N" + formats + "'", 12) + Repeated(orders, 24) +
           "HIPINS:12:1:3+1+1+0+5:38:6:Kennung:Kunde" + Repeated(":HKCCS:J", 150) + "'" +
           Repeated(AccountInformation(70), 10);
}

// Creates an object of the class and fills it from the bytes. The timed steps call this too, so
// their times include creating the object.
template <class Interface>
IPtr<Interface> Loaded(REFCLSID clsid, std::string_view bytes)
{
    auto object = CreateInstance<Interface>(clsid);
    frame::LoadObjectFromBytes(object.Get(), bytes);
    return object;
}

// A file may hold a whole message, whose segments are then inside the envelope.
std::string SegmentsInFile(const std::string& path)
{
    const std::string bytes = platform::ReadFile(path);
    const auto segments = Loaded<IFNXSegments>(CLSID_FNXSegments, bytes);
    // A negative position means that there is no such segment; the file's bytes are then used as
    // they are.
    const LONG position = Call(segments, &IFNXSegments::FindSegmentType, u"HNVSD", 0);
    if (position < 0)
        return bytes;
    // The item holds an object rather than text. Saving that object gives the bytes of the inner
    // segments without the envelope, in the form that the benchmarks load again.
    const Variant content = Call(Call(segments, &IFNXSegments::get_Item, position), &IFNXSegment::get_Item, 2, 1);
    return frame::SaveObjectToBytes(content.ToUnknown().Get());
}

// Touching one value parses the whole body.
void Decode(const IPtr<IFNXSegment>& segment)
{
    Call(segment, &IFNXSegment::get_Item, 2, 1);
}

// Gives the zero-based positions of the segments whose type and version the catalogue knows. The
// others are left out, so the benchmark does not try to decode them. The positions fit only a list
// loaded from the same bytes.
std::vector<LONG> DescribedPositions(const IPtr<IFNXSegments>& segments)
{
    const auto catalogue = CreateInstance<IFNXSyntax>(CLSID_FNXSyntax);
    std::vector<LONG> positions;
    for (LONG i = 0; i < Call(segments, &IFNXSegments::get_Count); ++i) {
        const auto segment = Call(segments, &IFNXSegments::get_Item, i);
        const BString type = Call(segment, &IFNXSegment::get_Type);
        if (Call(catalogue, &IFNXSyntax::FindSegment, type, Call(segment, &IFNXSegment::get_Version)))
            positions.push_back(i);
    }
    return positions;
}

// Comes first, while the catalogue is not indexed yet. Loading the library is not counted.
void FirstSegmentOfTheProcess(benchmark::State& state)
{
    CreateInstance<IFNXSegment>(CLSID_FNXSegment);
    const std::string text = AccountInformation(1);
    for ([[maybe_unused]] auto iteration : state)
        Decode(Loaded<IFNXSegment>(CLSID_FNXSegment, text));
    bench::ReportPeakMemory(state);
}
// One iteration and one repetition, because a second run in this process would find the catalogue
// indexed. Benchmarks run in the order of their registration, so this one has to stay above the
// others.
BENCHMARK(FirstSegmentOfTheProcess)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMicrosecond);

// Only the first word of the command line counts; further ones are ignored.
std::string ParameterDataOrFile()
{
    return bench::Arguments().empty() ? ParameterData() : SegmentsInFile(bench::Arguments()[0]);
}

// Loads the list afresh on each call, so no segment is already parsed from the iteration before.
// The positions must have been found in the same bytes.
BENCH_STEP void LoadAndDecode(const std::string& bytes, const std::vector<LONG>& described)
{
    const auto segments = Loaded<IFNXSegments>(CLSID_FNXSegments, bytes);
    for (const LONG position : described)
        Decode(Call(segments, &IFNXSegments::get_Item, position));
}

void LoadAndDecodeParameterData(benchmark::State& state)
{
    const std::string bytes = ParameterDataOrFile();
    // Looking up the descriptions happens here, before the loop, so this benchmark times loading
    // and decoding alone. The one with descriptions below has the lookups in its time.
    const std::vector<LONG> described = DescribedPositions(Loaded<IFNXSegments>(CLSID_FNXSegments, bytes));
    for ([[maybe_unused]] auto iteration : state)
        LoadAndDecode(bytes, described);
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["decoded"] = static_cast<double>(described.size());
    bench::ReportPeakMemory(state);
}
BENCHMARK(LoadAndDecodeParameterData)->Unit(benchmark::kMicrosecond);

// As a host does that shows each segment beside its description, which it asks the catalogue for. Gives the number
// of segments that are described.
BENCH_STEP LONG LoadAndDecodeWithDescriptions(const std::string& bytes, const IPtr<IFNXSyntax>& catalogue)
{
    const auto segments = Loaded<IFNXSegments>(CLSID_FNXSegments, bytes);
    LONG described = 0;
    // The count, type and version are asked for through the interface on each round, so these
    // calls are part of the time as well.
    for (LONG i = 0; i < Call(segments, &IFNXSegments::get_Count); ++i) {
        const auto segment = Call(segments, &IFNXSegments::get_Item, i);
        const BString type = Call(segment, &IFNXSegment::get_Type);
        if (Call(catalogue, &IFNXSyntax::FindSegment, type, Call(segment, &IFNXSegment::get_Version))) {
            Decode(segment);
            ++described;
        }
    }
    return described;
}

void LoadAndDecodeParameterDataWithDescriptions(benchmark::State& state)
{
    const std::string bytes = ParameterDataOrFile();
    // Shared by all iterations, so creating the catalogue is not timed, while searching it is.
    const auto catalogue = CreateInstance<IFNXSyntax>(CLSID_FNXSyntax);
    LONG described = 0;
    // Each iteration loads the same bytes, so the count kept from the last one holds for all.
    for ([[maybe_unused]] auto iteration : state)
        described = LoadAndDecodeWithDescriptions(bytes, catalogue);
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["decoded"] = static_cast<double>(described);
    bench::ReportPeakMemory(state);
}
BENCHMARK(LoadAndDecodeParameterDataWithDescriptions)->Unit(benchmark::kMicrosecond);

// Reads every occurrence by name, as a host does that lists them.
BENCH_STEP void ReadAll(const std::string& text, int64_t count, TextView group, TextView member)
{
    const auto segment = Loaded<IFNXSegment>(CLSID_FNXSegment, text);
    // Occurrences are numbered from 1 and the number is joined to the group's name, as in
    // SEPAKontoverbindung1 and SEPAKontoverbindung2. The type check makes sure that each read has
    // found text and not an empty value.
    for (int64_t i = 1; i <= count; ++i)
        Call(segment, &IFNXSegment::get_Item, Format(u"{}{}", group, i), BString(member)).CheckType(VT_BSTR);
}

// The range is both the number of occurrences that makeText writes and the number that is read, so
// the last read asks for the last occurrence. The text is made once, outside the time.
void ReadList(benchmark::State& state, std::string (*makeText)(int64_t), TextView group, TextView member)
{
    const std::string text = makeText(state.range());
    for ([[maybe_unused]] auto iteration : state)
        ReadAll(text, state.range(), group, member);
    bench::ReportPeakMemory(state);
}
// The second size is about ten times the first. If its time grows by much more than that, finding
// an occurrence by name gets slower as the list gets longer.
BENCHMARK_CAPTURE(ReadList, HIUPD, AccountInformation, u"ErlaubteGeschaeftsvorfaelle", u"Geschaeftsvorfall1")
    ->Arg(99)
    ->Arg(999)
    ->Unit(benchmark::kMicrosecond);
// Here each occurrence is a group with several members, of which one is read, while the list above
// has a single code to read in each.
BENCHMARK_CAPTURE(ReadList, HISPA, SepaAccounts, u"SEPAKontoverbindung", u"IBAN1")
    ->Arg(99)
    ->Arg(999)
    ->Unit(benchmark::kMicrosecond);

void BuildAndSaveBalanceOrder(benchmark::State& state)
{
    // Nothing is prepared outside the loop: creating the segment, setting its type and version,
    // filling it by name and saving it are all timed.
    for ([[maybe_unused]] auto iteration : state) {
        const auto segment = CreateInstance<IFNXSegment>(CLSID_FNXSegment);
        Call(segment, &IFNXSegment::put_Type, u"HKSAL");
        Call(segment, &IFNXSegment::put_Version, 5);
        Call(segment, &IFNXSegment::put_Item, u"AuftraggeberKontoverbindung1", u"Kontonummer1", u"1234567890");
        Call(segment, &IFNXSegment::put_Item, u"AuftraggeberKontoverbindung1", u"Kreditinstitutcode1", u"10020030");
        Call(segment, &IFNXSegment::put_Item, u"AlleKonten1", 1, false);
        // Keeps the compiler from dropping the saved bytes, which nothing else reads.
        benchmark::DoNotOptimize(frame::SaveObjectToBytes(segment.Get()));
    }
    bench::ReportPeakMemory(state);
}
BENCHMARK(BuildAndSaveBalanceOrder)->Unit(benchmark::kMicrosecond);

} // namespace
