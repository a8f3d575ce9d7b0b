// The name the program shows its product by, on its screens and in the
// messages about the host game's files.
#ifndef TKCFG_UTIL_PRODUCT_H_
#define TKCFG_UTIL_PRODUCT_H_

namespace tkcfg {

constexpr char kProductName[] = "Tamberlyn Tavern";

}  // namespace tkcfg

#endif  // TKCFG_UTIL_PRODUCT_H_
