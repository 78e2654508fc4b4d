#pragma once
// The bridge between oruBitmap and the GUI library's image types, and every skin image's way
// in: loading a picture (any format the registered image handlers read) or a packed film strip
// (".ogb", see oruOgbFormat.h) into a bitmap; the process-wide cache that shares one bitmap per
// image path among windows; conversion to and from wxImage; handing a bitmap to a device
// context.
//
// Loading logs one verbose row per image ("Image %s: %d x %d pixels. Loaded ok." or
// "Image %s:  Failed loading."); the GUI library's own error boxes are kept quiet. Images
// larger than kOruMaxImageSide on a side are refused before they are decoded (Error row), so a
// damaged or hostile header cannot make the loader allocate gigabytes. A '\' in a path is read
// as '/' (skin paths are built from BITMAP_PATH texts written with either separator).
//
// Threads: loading and conversion on any one thread at a time per bitmap (the GUI thread in
// the program); the shared cache may be used from any thread (one lock, held for a whole
// operation, the load of a new image included).
#include <memory>
#include <vector>

#include <wx/bitmap.h>
#include <wx/file.h>
#include <wx/image.h>
#include <wx/stream.h>
#include <wx/string.h>

#include "oruBitmap.h"

// Largest width or height of an image the loader decodes.
constexpr int kOruMaxImageSide = 16384;

// ---- Loading.

// The image or film strip at `path`; null when it is missing, unreadable, too large or not
// decodable. The file's extension after the last "." decides: "ogb" (any case) reads a packed
// film strip whatever `type` says; anything else, or no "." at all, is read as an image of
// `type` (wxBITMAP_TYPE_ANY lets the handlers recognise the format from the content). A JPEG
// (a name without another promise, or type JPEG) is decoded straight into the bitmap by the
// decoder the JPEG handler uses, to the same pixels; CMYK JPEGs go through the handler.
//
// The pictures loaded from files are kept decoded, process-wide (one lock), so that a picture
// many controls or panels use, or one that every new editor loads again, is decoded once: a
// load answers a copy of the kept pixels while the file's size, modification time and inode
// are those it was decoded from (a changed file is decoded anew). The least recently used
// pictures go once the kept pixels would pass the limit (kOruPictureCacheDefaultLimit bytes
// by default); failures are not kept.
std::unique_ptr<oruBitmap> oruLoadBitmap(const wxString& path, wxBitmapType type = wxBITMAP_TYPE_ANY);
// The width and height the picture file at `path` announces in its header (PNG, ".ogb", JPEG,
// BMP), read without decoding it; false when the file cannot be read or its header tells
// nothing. The decoder may still refuse the file later.
bool oruPeekPictureSize(const wxString& path, int& width, int& height);
// The same picture decoded from the file now, the kept pictures neither read nor changed.
std::unique_ptr<oruBitmap> oruDecodeBitmap(const wxString& path, wxBitmapType type = wxBITMAP_TYPE_ANY);

// The kept pictures: entries, their pixel bytes, the limit, loads answered from them and
// pictures decoded by oruLoadBitmap since the start, and those decoded ahead
// (oruPrefetchPictures).
inline constexpr size_t kOruPictureCacheDefaultLimit = size_t(64) << 20;
struct oruPictureCacheState {
    int entries;
    size_t bytes;
    size_t limit;
    long long hits;
    long long decodes;
    long long prefetched;
    long long taken;  // pictures the decoders ahead took from their batches, in all
};
oruPictureCacheState oruPictureCacheStats();
// Sets the limit of the kept pixels (dropping the oldest pictures beyond it); answers the
// previous limit. 0 keeps none.
size_t oruSetPictureCacheLimit(size_t bytes);
// Drops every kept picture.
void oruClearPictureCache();
// Decodes ahead, on `threads` threads, the pictures (.png, .jpg, .jpeg, .ogb) of these folders
// (not of folders inside) that are not kept yet, and keeps them as oruLoadBitmap would (type
// wxBITMAP_TYPE_ANY), in name order; returns at once. A load never waits for them: what is not
// decoded yet when it is asked for is decoded by the load. `behindGui`: the threads run at a
// lower priority than the GUI thread (for a batch begun while the GUI thread needs the CPU
// itself); a batch under way takes that lower priority from its next picture on. False (nothing
// started) while a batch is under way or when the folders hold no picture. The image handlers
// must be installed before. Any thread.
bool oruPrefetchPictures(const std::vector<wxString>& folders, int threads, bool behindGui);
// Stops decoding ahead after the pictures under way and waits for the threads; the process's
// end does it too. With `wait` false it returns at once (an editor's close, which must not wait
// for threads that yield to everything else on a busy machine): the threads end after their
// pictures under way, and the next batch or a waiting stop joins them. Any thread but a
// decoding one.
void oruStopPrefetchingPictures(bool wait = true);
// An image of `type` decoded from a stream, with the rows "Image stream: ...".
std::unique_ptr<oruBitmap> oruLoadBitmap(wxInputStream& stream, wxBitmapType type);

// The path with every '\' made '/'.
wxString oruNormaliseSkinPath(const wxString& path);

// A file stream that reads an ".ogb" file as the PNG it disguises: of every read that starts
// at file position 0 it turns the bytes it actually read at positions 1 to 3 into "PNG". All
// other reads pass through unchanged.
class oruPngToOgbStreamer : public wxInputStream {
public:
    // Opens `path` for reading; when it cannot be opened the stream reports a read error.
    explicit oruPngToOgbStreamer(const wxString& path);
    ~oruPngToOgbStreamer() override;
    oruPngToOgbStreamer(const oruPngToOgbStreamer&) = delete;
    oruPngToOgbStreamer& operator=(const oruPngToOgbStreamer&) = delete;

    wxFileOffset GetLength() const override;
    bool IsSeekable() const override;
    virtual bool IsOk() const override;  // no stream error and the file is open

protected:
    size_t OnSysRead(void* buffer, size_t size) override;
    wxFileOffset OnSysSeek(wxFileOffset pos, wxSeekMode mode) override;
    wxFileOffset OnSysTell() const override;

private:
    wxFile* m_file = nullptr;  // the open file
    bool m_ownsFile = true;    // deleted with the stream
};

// ---- Conversion.

// Makes the bitmap the image's size and copies its pixels. Alpha: the image's alpha when it
// has an alpha channel; otherwise 0 where red, green and blue equal the image's mask colour
// and 255 elsewhere. Colours are not premultiplied. False (bitmap unchanged) for an invalid
// image or one above kOruMaxImageSide.
bool oruBitmapSetFromImage(oruBitmap& bitmap, const wxImage& image);
// The image anew at the bitmap's size with an alpha channel: colours and alpha copied.
void oruBitmapToImage(const oruBitmap& bitmap, wxImage& image);

// The same pixels as the GUI library's bitmap, alpha kept; an invalid bitmap gives wxNullBitmap.
wxBitmap oruBitmapToWxBitmap(const oruBitmap& bitmap);

// Registers the JPEG, PNG and ICO image handlers unless present (BMP is built in).
void oruAddImageHandlers();

// ---- The shared bitmap cache: one bitmap per image path (letter case ignored), counted by
// its users. Every non-null result of oruGetSharedBitmap is released exactly once with
// oruReleaseSharedBitmap; a shared bitmap is never deleted by its users.

// The cached bitmap of `path` with its count raised, or the image newly loaded with count 1;
// null (and no entry) when it cannot be loaded.
oruBitmap* oruGetSharedBitmap(const wxString& path);
// Counts one user of the bitmap down and deletes it with its last user. Null does nothing; a
// bitmap the cache does not hold logs "Unknown shared bitmap" and is left alone.
void oruReleaseSharedBitmap(oruBitmap* bitmap);
// Number of entries and the count of one path's entry (0 when absent); for tests.
int oruSharedBitmapEntries();
int oruSharedBitmapCount(const wxString& path);

// A member that holds one shared bitmap and releases it when it goes or loads another.
class oruSharedBitmapRef {
public:
    oruSharedBitmapRef() = default;
    ~oruSharedBitmapRef() { oruReleaseSharedBitmap(m_bitmap); }
    oruSharedBitmapRef(const oruSharedBitmapRef&) = delete;
    oruSharedBitmapRef& operator=(const oruSharedBitmapRef&) = delete;

    // Releases the bitmap held, then holds the cache's bitmap of `path` (null on failure).
    void load(const wxString& path)
    {
        oruReleaseSharedBitmap(m_bitmap);
        m_bitmap = nullptr;
        m_bitmap = oruGetSharedBitmap(path);
    }
    oruBitmap* get() const { return m_bitmap; }
    oruBitmap* operator->() const { return m_bitmap; }
    explicit operator bool() const { return m_bitmap != nullptr; }

private:
    oruBitmap* m_bitmap = nullptr;  // from oruGetSharedBitmap; null when empty
};

// ---- The opaque RGB bridge. A 24-bit bitmap of the same RGB (alpha dropped): what a
// window or memory device context gets, since the toolkit blends a bitmap with alpha.
wxBitmap oruBitmapToOpaqueWxBitmap(const oruBitmap& bitmap);
// RGB of `bitmap` := that of `source` (same size), alpha kept. False on a size mismatch.
bool oruCopyRgbFromWxBitmap(oruBitmap& bitmap, const wxBitmap& source);

// A raised or sunken frame drawn with pens of colour + 64 (light) and colour − 64 (dark):
// top and left light, bottom and right dark; sunken swaps them. Nothing when the colour is
// not initialised. The context's pen is restored.
class wxDC;
class wxColour;
void oruDrawFrame3D(wxDC& dc, const wxRect& rect, bool sunken, const wxColour& colour);
