// Completion of an imported schema; see postprocess_schema in rdfs_schema.h.
#include "schema/rdfs_schema.h"

#include <algorithm>
#include <array>
#include <limits>

#include "util/list_ops.h"

namespace wren::schema {

namespace {

// "Decimal" is absent from this list, so an attribute of that data type counts as primitive only
// through its "Primitive" stereotype.
constexpr std::array<std::string_view, 8> primitive_type_names = {
    "URI", "Date", "Float", "String", "Integer", "Boolean", "DateTime", "MonthDay",
};

bool is_primitive_type_name(std::string_view name) {
  return std::find(primitive_type_names.begin(), primitive_type_names.end(), name) !=
         primitive_type_names.end();
}

// Decimal values are carried as floating point.
std::string decimal_as_float(const std::string& data_type) {
  return data_type == "Decimal" ? std::string("Float") : data_type;
}

// Takes the value type of a datatype from its first attribute labelled "value"; without one it
// stays empty. A "value" attribute of type Decimal gives "Float". This has to run before
// classify_attributes, which copies the result into the attributes.
void set_datatype_value_types(RdfsSchema& schema) {
  for (auto& [name, dt] : schema.datatypes) {
    dt.value_type.clear();
    for (const RdfsAttribute& a : dt.attributes) {
      if (a.label == "value") {
        dt.value_type = decimal_as_float(a.data_type);
        break;
      }
    }
  }
}

void classify_attributes(RdfsSchema& schema) {
  for (auto& [class_name, cls] : schema.classes) {
    for (RdfsAttribute& a : cls.attributes) {
      // The first match decides: primitive, then datatype, then enumeration. The first two tests
      // look at data_type, the last one at range.
      if (a.stereotype == "Primitive" || is_primitive_type_name(a.data_type)) {
        a.is_primitive = true;
        a.value_type = decimal_as_float(a.data_type);
      } else if (a.stereotype == "CIMDatatype" || schema.datatypes.contains(a.data_type)) {
        a.is_datatype = true;
        auto dt = schema.datatypes.find(a.data_type);
        // The stereotype alone is enough to get here, so the datatype may not have been declared;
        // the value type is then empty.
        a.value_type = dt == schema.datatypes.end() ? std::string() : dt->second.value_type;
      } else if (schema.enumerations.contains(a.range)) {
        a.is_enumeration = true;
      }
    }
  }
}

// Extends the profiles of a class with those of its attributes. Sorting puts equal keywords side
// by side, as std::unique needs, and gives order_profiles a fixed starting order: {"B", "A"} with
// an attribute in {"B"} becomes {"A", "B"}.
void collect_class_profiles(RdfsSchema& schema) {
  for (auto& [name, cls] : schema.classes) {
    std::vector<std::string> all = cls.profiles;
    for (const RdfsAttribute& a : cls.attributes) all.insert(all.end(), a.profiles.begin(), a.profiles.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    cls.profiles = std::move(all);
  }
}

// Numbers the profiles from 1 without gaps when the family names no core profile. With core "C"
// and profiles A, B and C, C gets 1, A gets 2 and B gets 3. Number 1 stays reserved for the core
// even when no file declared it. The keywords are sorted because map order is not fixed.
void number_profiles(RdfsSchema& schema) {
  const auto& core = schema.family->core_profile;
  std::vector<std::string> others;
  for (auto& [keyword, profile] : schema.profiles) {
    if (core && keyword == *core) {
      profile.number = 1;
    } else {
      others.push_back(keyword);
    }
  }
  std::sort(others.begin(), others.end());
  std::uint32_t next = core ? 2 : 1;
  // The keywords come from this same map, so operator[] finds an existing entry and does not add
  // one.
  for (const std::string& k : others) schema.profiles[k].number = next++;
}

void order_profiles(RdfsSchema& schema) {
  auto number_of = [&](const std::string& keyword) {
    auto it = schema.profiles.find(keyword);
    // A keyword without a profile record sorts last. Several of these compare equal, and the
    // stable sort then leaves them in their earlier order.
    return it == schema.profiles.end() ? std::numeric_limits<std::uint32_t>::max() : it->second.number;
  };
  auto by_number = [&](const std::string& a, const std::string& b) { return number_of(a) < number_of(b); };
  const auto& core = schema.family->core_profile;
  for (auto& entry : schema.classes) {
    RdfsClass& cls = entry.second;  // a named reference: lambdas below capture it
    std::stable_sort(cls.profiles.begin(), cls.profiles.end(), by_number);
    bool has_core = core && util::holds(cls.profiles, std::string(*core));
    // Outside the core, a class should be led by a profile where it is concrete. With profiles {A,
    // B, C} and concrete profiles {C}, the rotation gives {C, A, B}, so the others keep their
    // order.
    if (!has_core && !cls.profiles.empty() && !cls.concrete_profiles.empty() &&
        !util::holds(cls.concrete_profiles, cls.profiles.front())) {
      auto home = std::find_if(cls.profiles.begin(), cls.profiles.end(),
                               [&](const std::string& k) { return util::holds(cls.concrete_profiles, k); });
      if (home != cls.profiles.end()) std::rotate(cls.profiles.begin(), home, home + 1);
    }
    for (RdfsAttribute& a : cls.attributes) std::stable_sort(a.profiles.begin(), a.profiles.end(), by_number);
  }
}

void complete_namespaces(RdfsSchema& schema) {
  auto base_it = schema.prefixes.find("base");
  // Without a declared base this is empty, and a namespace that is missing or a bare "#" ends up
  // empty too.
  const std::string base = base_it == schema.prefixes.end() ? std::string() : base_it->second;
  for (auto& [name, cls] : schema.classes) {
    complete_namespace(cls.namespace_iri, base);
    for (RdfsAttribute& a : cls.attributes) complete_namespace(a.namespace_iri, base);
  }
  for (auto& [name, e] : schema.enumerations) complete_namespace(e.namespace_iri, base);
}

void collect_used_prefixes(RdfsSchema& schema) {
  // Of several prefixes declaring one namespace, the smallest in byte order
  // is kept, so the result does not depend on map order.
  std::unordered_map<std::string_view, std::string_view> reverse;
  for (const auto& [prefix, ns] : schema.prefixes) {
    if (prefix == "base") continue;
    auto [it, inserted] = reverse.try_emplace(ns, prefix);
    if (!inserted && std::string_view(prefix) < it->second) it->second = prefix;
  }
  // The lookup needs the exact namespace text, which is why namespaces are completed first. A
  // namespace with no declared prefix is left out.
  auto use = [&](const std::string& ns) {
    auto it = reverse.find(ns);
    if (it != reverse.end()) schema.used_prefixes[std::string(it->second)] = ns;
  };
  for (const auto& [name, cls] : schema.classes) use(cls.namespace_iri);
  for (const auto& [name, e] : schema.enumerations) use(e.namespace_iri);
  for (const PrefixPair& extra : schema.family->extra_prefixes) {
    // A prefix already recorded from the files keeps its namespace; the family's extra pair fills
    // in only when the prefix is free.
    schema.used_prefixes.try_emplace(std::string(extra.prefix), std::string(extra.namespace_iri));
  }
}

void sort_attributes(RdfsSchema& schema) {
  for (auto& [name, cls] : schema.classes) {
    std::stable_sort(cls.attributes.begin(), cls.attributes.end(),
                     [](const RdfsAttribute& a, const RdfsAttribute& b) { return a.name < b.name; });
  }
}

}  // namespace

// An empty namespace takes the same path as a bare "#": it becomes "#" and then the base. "x"
// becomes "x#", while "x/" stays as it is.
void complete_namespace(std::string& namespace_iri, std::string_view base) {
  if (namespace_iri.empty() || (namespace_iri.back() != '#' && namespace_iri.back() != '/')) {
    namespace_iri.push_back('#');
  }
  if (namespace_iri == "#") namespace_iri = base;
}

// The order matters: value types feed the classification, merged profile lists and numbers feed
// the ordering, and completed namespaces feed the prefix lookup.
void postprocess_schema(RdfsSchema& schema) {
  set_datatype_value_types(schema);
  classify_attributes(schema);
  collect_class_profiles(schema);
  number_profiles(schema);
  order_profiles(schema);
  complete_namespaces(schema);
  collect_used_prefixes(schema);
  sort_attributes(schema);
}

}  // namespace wren::schema
