// SPDX-License-Identifier: MIT
#pragma once
// Another code's particle ids mapped to the element indices of the run the
// importer writes: a plain table for the usual compact ids, a hash map for
// sparse ones.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace granoscope {

class IdTable {
  public:
    // Id ids[i] names element elements[i]; what was built before is dropped.
    void build(const std::vector<std::int64_t>& ids, const std::vector<int>& elements)
    {
        std::int64_t lo = 0, hi = 0;
        for (const auto id : ids) {
            lo = std::min(lo, id);
            hi = std::max(hi, id);
        }
        dense_ = lo >= 0 && hi <= 4 * static_cast<std::int64_t>(ids.size()) + 1024;
        table_.clear();
        map_.clear();
        if (dense_) {
            table_.assign(static_cast<std::size_t>(hi) + 1, -1);
            for (std::size_t i = 0; i < ids.size(); ++i)
                table_[static_cast<std::size_t>(ids[i])] = elements[i];
        } else {
            map_.reserve(ids.size());
            for (std::size_t i = 0; i < ids.size(); ++i)
                map_[ids[i]] = elements[i];
        }
    }
    // Element e has the id idOfElement[e].
    void build(const std::vector<std::int64_t>& idOfElement)
    {
        std::vector<int> elements(idOfElement.size());
        for (std::size_t e = 0; e < elements.size(); ++e)
            elements[e] = static_cast<int>(e);
        build(idOfElement, elements);
    }
    // The element of `id`, or -1 when no element has it.
    int find(std::int64_t id) const
    {
        if (dense_)
            return id >= 0 && static_cast<std::size_t>(id) < table_.size()
                       ? table_[static_cast<std::size_t>(id)]
                       : -1;
        const auto it = map_.find(id);
        return it == map_.end() ? -1 : it->second;
    }

  private:
    bool dense_ = true;
    std::vector<int> table_;
    std::unordered_map<std::int64_t, int> map_;
};

} // namespace granoscope
