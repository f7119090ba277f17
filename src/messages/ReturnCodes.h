// The bank's return codes that the library acts on, and where they stand in a HIRMG or HIRMS.
#pragma once

#include "qvcom/qvCOM.h"

inline constexpr LONG kCodeMessageAccepted = 10;
inline constexpr LONG kCodeTanRequired = 30;
inline constexpr LONG kFirstWarningCode = 3000;
inline constexpr LONG kCodeSeeWarnings = 3060;
inline constexpr LONG kFirstErrorCode = 9000;
inline constexpr LONG kCodeDialogEnded = 9800;
inline constexpr LONG kCodeNoAcknowledgement = 9999;

// Each return is one group.
inline constexpr LONG kFirstReturnGroup = 2;
inline constexpr LONG kReturnCodeElement = 1;
inline constexpr LONG kReturnTextElement = 3;
inline constexpr LONG kFirstReturnParameterElement = 4;
