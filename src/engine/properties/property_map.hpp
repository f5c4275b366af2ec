#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/error.hpp"
#include "engine/model/generic_tag.hpp"

namespace tagsmith {

// A tag shown as a property map: the shared vocabulary's upper-case keys (TITLE, ARTIST,
// TRACKNUMBER, ...) and, for items outside it, the item's own key; each key's values in order.
using PropertyMap = std::map<std::string, std::vector<std::string>>;

// Each key's new values, in the caller's order; an empty list removes the key.
using PropertyChange = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Every text item of the tag the property map can show, whatever its format.
PropertyMap propertiesOf(const GenericTag& tag);

// Applies the change to the tag in the places its format has for each key (a key the format has
// no native place for goes where its custom items go); items the map cannot show stay.
EngineResult<void> applyProperties(GenericTag& tag, const PropertyChange& change);

}  // namespace tagsmith
