// The yardstick for SepaBench: a program that builds the same batch of transfers with libxml2 alone, as directly as it
// can, and saves it. Its arguments are the number of transfers and, optionally, "print" to write the document to
// standard output; otherwise it writes the CPU time that building and saving took, in seconds, and its peak memory in
// KiB.

#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
constexpr long long kCentsPerEuro = 100;

const xmlChar* X(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

xmlNode* Add(xmlNode* parent, const char* name, const char* text = nullptr)
{
    return xmlNewTextChild(parent, nullptr, X(name), text ? X(text) : nullptr);
}

void AddAccount(xmlNode* parent, const char* account, const char* agent)
{
    Add(Add(Add(parent, account), "Id"), "IBAN", "DE89370400440532013000");
    Add(Add(Add(parent, agent), "FinInstnId"), "BIC", "COBADEFFXXX");
}

std::string Amount(long long cents)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", cents / kCentsPerEuro, cents % kCentsPerEuro);
    return text;
}

std::string Now()
{
    char text[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// The amounts are one cent, two cents and so on, as in SepaBench.
xmlDoc* Build(long long count)
{
    xmlDoc* document = xmlNewDoc(X("1.0"));
    xmlNode* root = xmlNewDocNode(document, nullptr, X("Document"), nullptr);
    xmlDocSetRootElement(document, root);
    xmlSetNs(root, xmlNewNs(root, X("urn:iso:std:iso:20022:tech:xsd:pain.001.003.03"), nullptr));
    xmlNs* instance = xmlNewNs(root, X("http://www.w3.org/2001/XMLSchema-instance"), X("xsi"));
    xmlNewNsProp(root, instance, X("schemaLocation"),
                 X("urn:iso:std:iso:20022:tech:xsd:pain.001.003.03 pain.001.003.03.xsd"));

    xmlNode* message = Add(root, "CstmrCdtTrfInitn");
    xmlNode* header = Add(message, "GrpHdr");
    Add(header, "MsgId", "00000000-0000-0000-0000-00000000000");
    Add(header, "CreDtTm", Now().c_str());
    Add(header, "NbOfTxs", std::to_string(count).c_str());
    Add(header, "CtrlSum", Amount(count * (count + 1) / 2).c_str());
    Add(Add(header, "InitgPty"), "Nm", "Müller & Söhne");

    xmlNode* block = Add(message, "PmtInf");
    Add(block, "PmtInfId", "00000000-0000-0000-0000-00000000000");
    Add(block, "PmtMtd", "TRF");
    Add(Add(Add(block, "PmtTpInf"), "SvcLvl"), "Cd", "SEPA");
    Add(block, "ReqdExctnDt", "1999-01-01");
    Add(Add(block, "Dbtr"), "Nm", "Müller & Söhne");
    AddAccount(block, "DbtrAcct", "DbtrAgt");
    Add(block, "ChrgBr", "SLEV");

    for (long long number = 1; number <= count; ++number) {
        const std::string text = std::to_string(number);
        xmlNode* transfer = Add(block, "CdtTrfTxInf");
        Add(Add(transfer, "PmtId"), "EndToEndId", "NOTPROVIDED");
        xmlNode* amount = Add(Add(transfer, "Amt"), "InstdAmt", Amount(number).c_str());
        xmlNewProp(amount, X("Ccy"), X("EUR"));
        Add(Add(Add(transfer, "CdtrAgt"), "FinInstnId"), "BIC", "COBADEFFXXX");
        Add(Add(transfer, "Cdtr"), "Nm", ("Empfänger " + text).c_str());
        Add(Add(Add(transfer, "CdtrAcct"), "Id"), "IBAN", "DE89370400440532013000");
        Add(Add(transfer, "RmtInf"), "Ustrd", ("Rechnung " + text).c_str());
    }
    return document;
}

std::string Save(xmlDoc* document)
{
    xmlOutputBuffer* output = xmlAllocOutputBuffer(nullptr);
    xmlNodeDumpOutput(output, document, xmlDocGetRootElement(document), 0, 0, "UTF-8");
    std::string saved(kDeclaration);
    saved += reinterpret_cast<const char*>(xmlOutputBufferGetContent(output));
    xmlOutputBufferClose(output);
    return saved;
}

double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The kernel's record of the largest resident size would include that of the parent, from which we were spawned.
long long PeakKib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:"))
            return std::atoll(line.c_str() + line.find_first_of("0123456789"));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return EXIT_FAILURE;
    const long long count = std::atoll(argv[1]);
    const bool isPrinting = argc > 2 && std::string_view(argv[2]) == "print";
    xmlInitParser();

    // As in SepaBench, freeing the document is not timed.
    const double start = CpuSeconds();
    xmlDoc* document = Build(count);
    const std::string saved = Save(document);
    const double seconds = CpuSeconds() - start;
    xmlFreeDoc(document);

    if (isPrinting)
        std::fwrite(saved.data(), 1, saved.size(), stdout);
    else
        std::printf("%.9f %lld\n", seconds, PeakKib());
    return EXIT_SUCCESS;
}
