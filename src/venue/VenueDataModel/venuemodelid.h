#pragma once

// The device id under which the venue model is addressed like a device: the venue model
// executor serves it as a parameter source, and the venue's parameter-deleted events name it.
inline constexpr const char VenueModelId[] = "0278f74f-da4c-4cbc-b99f-ec12a6d0cc28";
