#pragma once

namespace tw::factory
{

// The community user names of the factory authors: the vendor and its two sound designers.
constexpr const char* kVendorName = "Quorvinta";
constexpr const char* kFirstDesignerName = "Isaura Pendlow";
constexpr const char* kSecondDesignerName = "Velko Marrindt";

} // namespace tw::factory
