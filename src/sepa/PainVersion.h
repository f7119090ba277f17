// The versions of the pain format that the library can build, and the kinds of order segment that carry them.
#pragma once

#include "qvcom/qvCOM.h"

struct PainVersion
{
    TextView name; // Also that of its schema.
    TextView targetNamespace;
    TextView messageElement;
    TextView grouping; // Of a new document; versions without one get an identifier for the payment block instead.
    int generation;    // From 1 for the oldest of a family; 0 for the Austrian versions, which are in no order.
    bool hasLocalInstrument;
    // The bank of an account may be "NOTPROVIDED", where the schema has a place for that.
    bool takesAccountWithoutBic;

    bool IsDebit() const { return name.find(u"pain.008") != TextView::npos; }
    bool IsAustrian() const { return generation == 0; }
};

// These give null for a version that we do not have. The name is found without case.
const PainVersion* FindPainVersion(TextView name);
const PainVersion* PainVersionOfNamespace(TextView uri);
const PainVersion* PainVersionOfDescriptor(TextView descriptor);

// "pain.001.003.03" out of a namespace or the name of a schema file.
TextView VersionInDescriptor(TextView descriptor);

const PainVersion& DefaultPainVersion(TextView segmentType);

[[noreturn]] void ThrowUnsupportedVersion(TextView name);

bool IsDebitSegment(TextView type);
bool IsCor1Segment(TextView type);
bool IsB2BSegment(TextView type);
