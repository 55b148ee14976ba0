#include "gallery/gallery_page.h"

#include <algorithm>
#include <cstdio>

#include "gallery/gallery_page.css.h"
#include "gallery/gallery_page.js.h"
#include "gallery/html_text.h"

namespace {

const char kHead[] = R"kg(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="generator" content="kelvora-gallery">
)kg";

const char kBodyStart[] = R"kg(<noscript><p class="note">Rating, the detail view and the exports need JavaScript; the pictures are listed below.</p></noscript>
<p class="note" id="storage-note" hidden>This browser does not keep ratings for this page (localStorage is unavailable): export them before closing it.</p>
<div class="tools">
<span id="counts"></span>
<label>Show <select id="filter">
<option value="all">all</option><option value="unrated">unrated</option><option value="keep">keep</option>
<option value="reject">reject</option><option value="unsure">unsure</option><option value="problem">missing or broken</option>
</select></label>
<button type="button" id="export-csv">Export CSV</button>
<button type="button" id="export-tsv">Export command file</button>
</div>
<p class="keys"><kbd>&larr;</kbd> <kbd>&rarr;</kbd> previous / next &middot; <kbd>Enter</kbd> open &middot; <kbd>Esc</kbd> close &middot;
<kbd>+</kbd> <kbd>&minus;</kbd> zoom &middot; <kbd>k</kbd> keep &middot; <kbd>r</kbd> reject &middot; <kbd>u</kbd> unsure &middot; <kbd>0</kbd> clear
(or <kbd>1</kbd> <kbd>2</kbd> <kbd>3</kbd>); clicking a rating button again clears it.</p>
</header>
<main id="grid">
)kg";

const char kRateButtons[] =
    R"kg(<span class="rate" role="group" aria-label="rating"><button type="button" data-rate="keep" aria-pressed="false">keep</button><button type="button" data-rate="reject" aria-pressed="false">reject</button><button type="button" data-rate="unsure" aria-pressed="false">unsure</button></span>)kg";

const char kDetail[] = R"kg(</main>
<section id="export-panel" hidden>
<p><label for="export-text" id="export-label">Export</label></p>
<textarea id="export-text" readonly></textarea>
</section>
<div id="detail" hidden role="dialog" aria-modal="true" aria-labelledby="detail-title">
<div class="bar">
<span id="detail-title"></span>
<span class="rate" role="group" aria-label="rating"><button type="button" data-rate="keep" aria-pressed="false">keep</button><button type="button" data-rate="reject" aria-pressed="false">reject</button><button type="button" data-rate="unsure" aria-pressed="false">unsure</button></span>
<span><button type="button" id="zoom-out" aria-label="zoom out">&minus;</button> <span id="zoom-level"></span> <button type="button" id="zoom-in" aria-label="zoom in">+</button></span>
<span><button type="button" id="detail-prev" aria-label="previous">&larr;</button> <button type="button" id="detail-next" aria-label="next">&rarr;</button> <button type="button" id="detail-close">close</button></span>
</div>
<div id="stage-scroll">
<div id="stage"><img id="detail-img" alt=""><span class="label tl">ZY</span><span class="label tr">ZX</span><span class="label bl">XY turned</span></div>
<div id="detail-missing" class="placeholder" hidden></div>
</div>
<p class="legend">Each label marks the corner its panel starts from: ZY at top left (slice through the feature's x; z down, y right),
ZX at top right (through its y; z down, x right), XY at bottom left, turned a quarter (through its z; y right, x up).
Where one panel ends and the next begins depends on the volume's size, which the gallery does not read; the bottom-right block is empty.
The picture is shown at a whole-number zoom without smoothing.</p>
</div>
)kg";

const char* state_name(int state) {
  switch (state) {
    case kItemShown: return "shown";
    case kItemMissing: return "missing";
    case kItemBroken: return "broken";
    default: return "unconverted";
  }
}

void append_number(std::string* out, long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld", value);
  out->append(text);
}

void append_item_data(const GalleryItem& item, std::string* out) {
  const GalleryEntry& e = *item.entry;
  out->append("{\"image\":");
  append_json_string(out, e.image_path);
  out->append(",\"x\":");
  append_json_string(out, format_feature_number(e.feature.x));
  out->append(",\"y\":");
  append_json_string(out, format_feature_number(e.feature.y));
  out->append(",\"z\":");
  append_json_string(out, format_feature_number(e.feature.z));
  out->append(",\"scale\":");
  append_json_string(out, format_feature_number(e.feature.scale));
  out->append(",\"code\":");
  append_json_string(out, e.output_code);
  out->append(",\"picture\":");
  append_json_string(out, e.picture_name);
  out->append(",\"state\":");
  append_json_string(out, state_name(item.state));
  out->append(",\"problem\":");
  append_json_string(out, item.problem);
  out->append(",\"png\":");
  append_json_string(out, item.state == kItemShown ? item.png_url : std::string());
  out->append(",\"w\":");
  append_number(out, item.width);
  out->append(",\"h\":");
  append_number(out, item.height);
  out->push_back('}');
}

void append_figure(size_t index, const GalleryItem& item, std::string* out) {
  const GalleryEntry& e = *item.entry;
  out->append("<figure class=\"entry ");
  out->append(state_name(item.state));
  out->append("\" id=\"entry-");
  append_number(out, static_cast<long long>(index));
  out->append("\" data-picture=\"");
  append_html_escaped(out, e.picture_name);
  out->append("\">\n<button type=\"button\" class=\"thumb\" aria-label=\"open picture ");
  append_number(out, static_cast<long long>(index + 1));
  out->append("\">");
  if (item.state == kItemShown) {
    int32_t shown_width = 0;
    int32_t shown_height = 0;
    thumbnail_size(item.width, item.height, &shown_width, &shown_height);
    out->append("<img src=\"");
    append_html_escaped(out, item.png_url);
    out->append("\" width=\"");
    append_number(out, shown_width);
    out->append("\" height=\"");
    append_number(out, shown_height);
    out->append(shown_width > item.width ? "\" class=\"enlarged\" alt=\"" : "\" alt=\"");
    append_html_escaped(out, e.picture_name);
    out->append("\" loading=\"lazy\" decoding=\"async\">");
  } else {
    out->append("<span class=\"placeholder\"><strong>");
    if (item.state == kItemMissing) {
      out->append("missing");
    } else {
      out->append(item.state == kItemBroken ? "broken: " : "not converted: ");
      append_html_escaped(out, item.problem);
    }
    out->append("</strong><code>");
    append_html_escaped(out, e.picture_name);
    out->append("</code></span>");
  }
  out->append("</button>\n<figcaption><div class=\"image\">");
  append_html_escaped(out, e.image_path);
  out->append("</div>\n<div class=\"pos\">x <span class=\"num\">");
  append_html_escaped(out, format_feature_number(e.feature.x));
  out->append("</span> &middot; y <span class=\"num\">");
  append_html_escaped(out, format_feature_number(e.feature.y));
  out->append("</span> &middot; z <span class=\"num\">");
  append_html_escaped(out, format_feature_number(e.feature.z));
  out->append("</span> &middot; scale <span class=\"num\">");
  append_html_escaped(out, format_feature_number(e.feature.scale));
  out->append("</span></div>\n<div class=\"code\">code <span class=\"num\">");
  append_html_escaped(out, e.output_code);
  out->append("</span></div>\n");
  out->append(kRateButtons);
  out->append("</figcaption>\n</figure>\n");
}

}  // namespace

void thumbnail_size(int32_t width, int32_t height, int32_t* shown_width, int32_t* shown_height) {
  if (width <= 0 || height <= 0) {
    *shown_width = 0;
    *shown_height = 0;
    return;
  }
  const int64_t longer = std::max(width, height);
  *shown_width = static_cast<int32_t>(std::max<int64_t>(1, int64_t{width} * kThumbnailBox / longer));
  *shown_height = static_cast<int32_t>(std::max<int64_t>(1, int64_t{height} * kThumbnailBox / longer));
}

void append_gallery_page(const std::string& title, const std::vector<GalleryItem>& items,
                         std::string* html) {
  size_t missing = 0;
  size_t broken = 0;
  for (const GalleryItem& item : items) {
    if (item.state == kItemMissing) ++missing;
    if (item.state == kItemBroken || item.state == kItemNotWritten) ++broken;
  }
  html->reserve(html->size() + 8192 + items.size() * 1400);
  html->append(kHead);
  html->append("<title>kelvora gallery: ");
  append_html_escaped(html, title);
  html->append("</title>\n");
  html->append("<style>\n");
  html->append(kGalleryPageStyle);
  html->append("</style>\n");
  html->append("</head>\n<body>\n");
  html->append("<header>\n<h1>kelvora gallery <span class=\"source\">");
  append_html_escaped(html, title);
  html->append("</span></h1>\n<p class=\"summary\">");
  append_number(html, static_cast<long long>(items.size()));
  html->append(items.size() == 1 ? " feature: " : " features: ");
  append_number(html, static_cast<long long>(items.size() - missing - broken));
  html->append(" shown");
  if (missing > 0) {
    html->append(", <span class=\"bad\">");
    append_number(html, static_cast<long long>(missing));
    html->append(" missing</span>");
  }
  if (broken > 0) {
    html->append(", <span class=\"bad\">");
    append_number(html, static_cast<long long>(broken));
    html->append(" broken</span>");
  }
  html->append(".</p>\n");

  html->append(kBodyStart);
  for (size_t i = 0; i < items.size(); ++i) append_figure(i, items[i], html);
  html->append(kDetail);

  html->append("<script type=\"application/json\" id=\"gallery-data\">[");
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) html->append(",\n");
    append_item_data(items[i], html);
  }
  html->append("]</script>\n");
  html->append("<script>\n");
  html->append(kGalleryPageScript);
  html->append("</script>\n");
  html->append("</body>\n</html>\n");
}
