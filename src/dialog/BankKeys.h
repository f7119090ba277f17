// The bank's public keys in a security medium: putting them there, and their fingerprint.
#pragma once

#include "dialog/KeySegments.h"
#include "foundation/qvFNXCustomerWrapper.h"

struct BankKey
{
    FNXKeyIDs id;
    LONG number;
    LONG version;
    PublicKey value;
};

// Throws fnxErrorSecurity when there is none.
void RequireMedium(const IPtr<IFNXSecurity>& security);

// The medium is free to refuse it.
void OfferParameter(const IPtr<IFNXSecurity>& security, const BString& name, const BString& value);

// True for the RDH versions of chip cards.
bool IsCardProfile(const KeyProfile& profile);

void ImportIntoMedium(const BankKey& key, const IPtr<IFNXSecurity>& security);

// A medium that cannot tell gives fnxKeyStatusExtern.
FNXKeyStates GetKeyStatus(const IPtr<IFNXSecurity>& security, FNXKeyIDs key);

// The RIPEMD-160 digest of exponent and modulus, as 40 hexadecimal digits.
BString ComputeKeyHash(TextView hexModulus);

// Of the bank's signature key, or else of its ciphering key. Empty when the medium has no ciphering key of the bank.
BString GetCurrentBankKeyHash(const IPtr<IFNXSecurity>& security);

// Chip cards and PIN/TAN media cannot keep the bank's keys, so the customer record does.
void StoreInCustomer(const BankKey& key, const qvFNXCustomerWrapper& customer);
void ImportStoredBankKeys(const qvFNXCustomerWrapper& customer, const IPtr<IFNXSecurity>& security);

// For a PIN/TAN bank that signs its messages: fetches missing keys in a synchronous dialog of its own. True when they
// have come, and so have changed the customer. A hash other than the expected one is only traced.
bool PrepareSecurityParameters(const IPtr<IFNXSecurity>& security, const qvFNXCustomerWrapper& customer);

// Failures are ignored.
void EndDialogIfReady(IFNXDialog& dialog) noexcept;
