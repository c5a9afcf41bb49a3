/*
 * Gives each bundle its own temporary Writer, so calls share no layout state.
 */
#include "macho/bundle_writer.h"

#include "writer.h"

namespace macho {

std::vector<uint8_t> WriteBundle(std::span<const uint8_t> object, const BundleOptions& options) {
  return writer::Writer(object, options).Run();
}

}  // namespace macho
