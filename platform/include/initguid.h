// Included before a header that declares identifiers with DEFINE_GUID, makes this
// translation unit define them (Linux stand-in for the SDK header of the same name).
#define INITGUID
#include "guiddef.h"
