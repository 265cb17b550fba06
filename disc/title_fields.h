// Each title's fields, once: the JSON object's key, the CSV's column, when
// the value is null or left out, and how the typed call's struct is filled.
// The JSON's title objects, the CSV's header and rows and dvdt_title all
// follow this one table, each taking the rows that name it in the table's
// order; a new per-title field is one more row in title_fields.cpp.
#ifndef TITLEMAP_DISC_TITLE_FIELDS_H
#define TITLEMAP_DISC_TITLE_FIELDS_H

#include <cstddef>
#include <list>
#include <string>
#include <vector>

#include "disc/result.h"
#include "titlesets/titlesets.h"

struct dvdt_title_info;  // api/dvdtitles.h, the typed call's struct

// One title as each field sees it.
struct TitleRow {
    const DiscResult& disc;
    std::size_t row;                         // in the map, from 0
    const titlesets::TitleDetails* details;  // null where the title's details are not known
};

// Which titles have the field: every row of the map, or those of a disc
// whose details were read (the CSV's details columns, absent under
// --map-only).
enum class FieldGroup { kMap, kDetails };

// When a field has no value.
enum class NullRule {
    kNever,        // always has one
    kUnknown,      // none where the title's details are not known: JSON null, CSV empty, typed 0 or NULL
    kOnlyUnknown,  // one only where the title's details are not known (why): JSON leaves the key out otherwise
    kOmitted,      // JSON leaves the key out where the field's JSON text is empty
};

// The texts a typed struct points to that the disc holds nowhere else;
// kept with the disc, so that the pointers live as long as it.
using KeptTexts = std::list<std::string>;

struct TitleField {
    const char* key;     // in the title's JSON object; null where the JSON has none
    const char* column;  // the CSV's column; null where the CSV has none
    FieldGroup group;
    NullRule null;
    std::string (*json)(const TitleRow&);  // its JSON text; null with no key
    std::string (*csv)(const TitleRow&);   // its CSV cell, before the CSV's escaping; null with no column
    // Fills the typed struct's members of this field; null where it has none.
    void (*typed)(const TitleRow&, dvdt_title_info& info, KeptTexts& kept);
};

// Every row, in the order in which the JSON and the CSV give them.
const std::vector<TitleField>& titleFields();

// Title `row` of `disc` as the JSON's compact object.
std::string titleJson(const DiscResult& disc, std::size_t row);
// The CSV's title columns, and title `row`'s cells in them; `withDetails`
// (the disc read with its details) adds the details' columns.
std::vector<std::string> titleColumns(bool withDetails);
void addTitleCells(std::vector<std::string>& cells, const DiscResult& disc, std::size_t row, bool withDetails);
// Title `row` into the typed struct, whose members the caller has zeroed;
// its strings point into `disc`, into `kept` or to static text.
void fillTitleInfo(const DiscResult& disc, std::size_t row, dvdt_title_info& info, KeptTexts& kept);

#endif
