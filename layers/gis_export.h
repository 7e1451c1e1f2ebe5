// The count page's frames saved as a GIS layer: GeoPackage, ESRI Shapefile,
// GeoJSON, KML or FlatGeobuf, written through GDAL/OGR. Toolkit-free; the
// save dialog offers these types after its text type and calls
// SaveFrameLayer.
//
// Every layer holds one polygon feature per frame, in running-number order:
// the rectangle west-east x south-north as a closed ring of five points
// (south-west, south-east, north-east, north-west, south-west: the exterior
// runs counter-clockwise), longitude first, in decimal degrees. The CRS is
// CGCS2000, geographic (EPSG:4490). Attribute fields (names of at most ten
// characters, so that a Shapefile keeps them):
//
//   n          Integer64  running number, 1 for the first frame
//   code       String     the frame's code, as the list shows it
//   scale      Integer    scale denominator (5000 ... 1000000)
//   standard   String     "new" or "old"
//   west, east, south, north
//              Real       edges in decimal degrees: the integer edge divided
//                         by 36000.0 (new standard, tenths) or 3600.0 (old,
//                         seconds), the nearest double of the exact value
//   west_dms, east_dms, south_dms, north_dms
//              String     the edges as the list shows them ("116/1/52.5")
//
// What each format changes of this (its own rules, kept by GDAL):
//   - ESRI Shapefile stores exterior rings clockwise, so its ring comes back
//     south-west, north-west, north-east, south-east; it writes the five
//     files .shp .shx .dbf .prj and .cpg (UTF-8), and keeps reals as decimal
//     text with 15 digits after the point.
//   - GeoJSON names the CRS in a "crs" member (urn:ogc:def:crs:EPSG::4490)
//     and writes numbers with 17 significant digits, so they read back exactly.
//     It has no field types: OGR's reader guesses them from the values, and
//     takes a d/m/s field whose every value looks like a date ("40/1/15") for
//     a date unless it is opened with DATE_AS_STRING=YES.
//   - KML is always WGS 84 (EPSG:4326); the CGCS2000 coordinates are written
//     as they are (the two datums agree to a few centimetres). Each frame's
//     code is its placemark's name (which readers show as the label and OGR
//     reads back as the field "Name"); the other fields go to its
//     ExtendedData, and reals are written with 15 significant digits.
//   - FlatGeobuf keeps everything as given (binary doubles, the ring
//     counter-clockwise, 64-bit integers) and has a packed Hilbert R-tree
//     for readers to draw a large layer through; its features are stored in
//     the order of that index (along a Hilbert curve), so a reader gets them
//     in that order, not by running number.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frame/enumeration.h"
#include "calculator/progress.h"

enum class LayerFormat { GeoPackage, Shapefile, GeoJson, Kml, FlatGeobuf };

// A layer could not be written. what() says which file and why, with GDAL's
// own message where GDAL refused ("Cannot create layer file /x/y.gpkg: ...").
class LayerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The save dialog's file types for layers, in the order they follow the
// text type "Text File(*.txt)":
//   "GeoPackage (*.gpkg)", "ESRI Shapefile (*.shp)", "GeoJSON (*.geojson)",
//   "KML (*.kml)", "FlatGeobuf (*.fgb)".
std::vector<std::string> LayerFileFilters();

// The format of one of the filter texts above (exactly as LayerFileFilters
// gives it); nullopt for any other text, the text type's included.
std::optional<LayerFormat> LayerFormatForFilter(std::string_view filter);

// The format that a file name's extension names, compared without regard to
// ASCII case: .gpkg, .shp, .geojson, .kml, .fgb. nullopt for .txt, for no extension
// and for any other extension: the file is then the text file.
std::optional<LayerFormat> LayerFormatForPath(const std::filesystem::path& path);

// The extension a file of the format gets, with its dot: ".gpkg", ".shp",
// ".geojson", ".kml", ".fgb".
std::string_view LayerDefaultExtension(LayerFormat format);

// The format a save goes to: the typed extension when it names a layer
// format (a name typed as "a.kml" is KML whatever type is chosen), else the
// chosen filter's format; nullopt means the text file. The path to save to
// is then WithLayerExtension(path, format).
std::optional<LayerFormat> ChooseLayerFormat(std::string_view filter, const std::filesystem::path& path);

// `path` if its extension already is the format's (in any case), else `path`
// with the format's default extension appended ("frames" -> "frames.gpkg",
// "frames.txt" -> "frames.txt.gpkg").
std::filesystem::path WithLayerExtension(const std::filesystem::path& path, LayerFormat format);

// The name of the one layer SaveFrameLayer writes to `target`: the file's
// stem ("frames" for /x/frames.gpkg), in every format but one. GeoPackage
// refuses some names that the other formats take, so a GeoPackage layer's
// name is "layer_" followed by the stem when the stem starts with an ASCII
// punctuation character (!"#$%&'()*+,-./:;<=>?@[\]^`{|}~) or with "gpkg"
// or "sqlite_" in any case ("-a.gpkg" holds "layer_-a", "gpkg_x.gpkg"
// "layer_gpkg_x"); every other stem is the name as it is (blanks, quotes,
// digits first, any UTF-8).
std::string LayerNameForPath(const std::filesystem::path& target, LayerFormat format);

// Writes the grid's frames (lines 1 to grid.Lines()) to `target` as one layer
// named LayerNameForPath(target, format). Features are made from the grid's
// running numbers as they are written, not from stored texts. A GeoPackage
// is written in transactions of 20000 features and has a spatial index
// (R-tree) that fills as they are written.
//
// Memory: GeoPackage, GeoJSON and KML do not grow with the count. GDAL's
// Shapefile writer keeps the .shx record index (offset and size of every
// record) in memory until the file is closed: 8 bytes per frame, about 16
// measured while its table grows (peak 63 MB for 1 million frames, 110 MB for
// 4 million), so some 140 MB more at the Shapefile's limit of about 9
// million frames (below). GDAL's FlatGeobuf writer keeps an index entry of
// every feature until the file is closed, then sorts them and builds its
// R-tree: about 100 to 210 bytes per frame (peak 257 MB for 1 million
// frames, 453 MB for 3 million; some 2.5 to 5 GB for 24 million), and that
// last step (about 2 s per million frames) comes after the last progress
// report, out of reach of Cancel.
//
// The layer is first written under a temporary name beside the target
// (".velmorin-layer-<host>-<pid>-<random>" with the format's extension, the
// host name's letters and digits and the process id; for a Shapefile all of
// its files) and then renamed into place, replacing an existing target.
// Before it writes, a save removes from the target's folder the temporary
// files that saves of processes of this host which no longer exist left
// (killed mid-save); files of running processes, of this one and every
// other file stay.
//
// A Shapefile target's old files are replaced (.shx .dbf .prj .cpg, and
// these in another case, "frames.DBF"); its old indexes, which would answer
// queries about the old content, are removed first: .qix .sbn .sbx .fbn .fbx
// .ind .idm .ain .aih .ixs .mxs and <stem>.<field>.atx. Its metadata
// (.shp.xml), styles (.qml .qmd .sld) and every other file stay.
//
// A target with SQLite's -wal, -shm or -journal beside it is not replaced:
// renamed over, the new file would take them for its own and be spoilt on its
// next opening. First SQLite itself is let to finish what a program that
// ended without closing the file left (opened and closed, which folds a WAL
// into the file or rolls a hot journal back, and removes them); when they are
// still there, another program has the file open, and SaveFrameLayer throws
// ("Cannot replace /x/f.gpkg: another program has it open (f.gpkg-wal is
// beside it ...)"). This is checked before writing and again just before the
// rename.
//
// Before the rename the written layer is checked for a full disk that a
// driver did not report: a GeoPackage, Shapefile or FlatGeobuf file is opened
// again and must hold every feature, a GeoJSON or KML file must end with its
// closing brackets or tag.
//
// `progress`, if given, is told (features written, grid.Lines()) every 10000
// features and once at the end, from the calling thread. When it returns
// false the export stops: the temporary files are removed (a GeoPackage's
// -journal with them), an existing target is left as it was, and
// SaveFrameLayer returns false. Unlike the text file, a cancelled layer
// keeps nothing. Returns true when the layer is in place.
//
// Throws LayerError when the layer cannot be written: the folder does not
// exist ("Cannot create file /x/f.gpkg: there is no folder /x") or is not
// writable, the disk is full ("Cannot write frame 11344 to /x/f.gpkg: the
// disk is full (...)": said whenever a write fails with less than 16 MB free
// in the folder, whatever the driver's message), GDAL refuses (its message,
// CPLGetLastErrorMsg, ends what()), a Shapefile target whose name does not
// end in .shp, a Shapefile whose .shp or .dbf would pass 2 GB (refused from
// the count before any frame is written, suggesting GeoPackage or
// FlatGeobuf), another program has the target open (above), or the rename
// fails ("Cannot replace /x/f.gpkg: ..."). The temporary files are removed
// and an existing target is left as it was; only a Shapefile whose files fail
// to rename part-way can be left with some files new and some old. An empty
// grid gives a layer with no features. `target` may be relative (to the
// current folder).
bool SaveFrameLayer(const frame::FrameGrid& grid, const std::filesystem::path& target, LayerFormat format,
                    Progress* progress = nullptr);
