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

} // namespace qorv
