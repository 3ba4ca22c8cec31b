// Interface declaration helpers of generated COM headers (Linux stand-in for the SDK
// header of the same name). The uuid argument only matters to compilers with
// __declspec(uuid); here an interface is a plain struct.
#pragma once

#define MIDL_INTERFACE(uuid) struct
