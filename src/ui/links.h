#pragma once

namespace quarvel::ui {

// The two web links of the Info dialog: the address a click opens and the caption shown.
struct WebLink {
    const char* address;
    const char* caption;
};

// A page on the maker's web site about starting with OBD-II.
constexpr WebLink kMakerLink{"http://www.example.com/misc/obd2_start.html", "www.example.com"};

// The home page of a shop for K-line cables.
constexpr WebLink kShopLink{"http://shop.example.net/", "shop.example.net"};

}  // namespace quarvel::ui
