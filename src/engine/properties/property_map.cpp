#include "engine/properties/property_map.hpp"

namespace tagsmith {

PropertyMap propertiesOf(const GenericTag& /*tag*/) {
  return {};
}

EngineResult<void> applyProperties(GenericTag& /*tag*/, const PropertyChange& /*change*/) {
  return {};
}

}  // namespace tagsmith
