#pragma once
// Registration of the COSEM object classes with the object factory (NewDlmsObject).
//
// Registrar objects with static constructors would be dropped by the linker from a static library, so each
// class-family file offers one Register<Family>Classes() function and EnsureDlmsClassesRegistered() calls
// them all, once. The factory and the meter device call it before they create objects.

namespace qorv {

// Idempotent and thread-safe.
void EnsureDlmsClassesRegistered();

// One per class-family file.
void RegisterRegisterClasses();    // 1, 3, 4, 5 (Register.cpp)
void RegisterClockClasses();       // 8 (ClockObject.cpp)
void RegisterAssociationClasses(); // 15, 17, 64 (ObjectList.cpp)
void RegisterProfileClasses();        // 7 (Profile.cpp)
void RegisterTimeOfUseClasses();      // 9, 11, 20, 22 (TimeOfUse.cpp)
void RegisterCommunicationClasses();  // 19, 23, 41, 42, 43, 44, 45, 47, 91 (Communication.cpp)
void RegisterPaymentClasses();        // 111, 112, 113, 115 (Payment.cpp)
void RegisterLimiterClasses();        // 71 (Limiter.cpp)
void RegisterDisconnectClasses();     // 70 (Disconnect.cpp)
void RegisterImageTransferClasses();  // 18 (ImageTransfer.cpp)
void RegisterManufacturerClasses();   // 6, 8191, 8200, 9005, 9006 (Manufacturer.cpp)

} // namespace qorv
