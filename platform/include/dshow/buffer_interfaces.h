// Placeholder: filled in with the interfaces of this group.
#pragma once
