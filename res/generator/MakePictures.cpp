// Draws the launcher's pictures into a folder (usually res/): the background frame
// bg.png, the close and minimise button pictures and the application icon. The layout
// numbers are the demo configuration's (see res/README.md).
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The canvas is larger than the panel to leave room for the shadow: the panel spans 16 to 944
// across and 12 to 584 down.
constexpr int kWidth = 960;
constexpr int kHeight = 600;
constexpr double kPanelX = 16, kPanelY = 12, kPanelW = 928, kPanelH = 572, kRadius = 18;
constexpr int kWebX = 40, kWebY = 70, kWebW = 880, kWebH = 500; // WebRect
constexpr int kLauncherY = kWebY - 40;                          // WithCloseOffset 0, -40
// Comes to 892 and 864 across and 38 down: the 20 pixel buttons stand 8 apart and end at 58, above
// the web area's top at 70.
constexpr int kCloseX = kWebX + 852, kMinimizeX = kWebX + 824, kButtonY = kLauncherY + 8;
constexpr int kButton = 20;

// Only adds the outline to the path; the caller fills or strokes it. The arcs run clockwise from
// the top right corner, and cairo joins them with the straight sides. The radius must not exceed
// half of the shorter side.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Keeps cairo from drawing a line from an earlier current point to the first arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Box blur of an A8 surface, three passes each way: close to a Gaussian.
void BlurAlpha(cairo_surface_t* surface, int radius) {
    // Pending drawing has to reach the pixels before they are read directly; the mark_dirty call
    // at the end tells cairo that they changed.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Holds the unblurred row or column, since results overwrite the surface in place; the longer
    // side fits both uses.
    std::vector<int> line(std::max(w, h));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                line[x] = data[y * stride + x];
            for (int x = 0; x < w; ++x) {
                int sum = 0, n = 0;
                for (int k = std::max(0, x - radius); k <= std::min(w - 1, x + radius); ++k, ++n)
                    sum += line[k];
                // The divisor is the full window even at the border, so what lies outside counts
                // as transparent. With radius 5, the first pixel of a solid row sums 6 samples: 6
                // * 255 / 11 gives 139.
                data[y * stride + x] = static_cast<unsigned char>(sum / (2 * radius + 1));
            }
        }
        // The columns are blurred from the result of the rows, which together gives a square blur
        // at the cost of two lines per pixel.
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y)
                line[y] = data[y * stride + x];
            for (int y = 0; y < h; ++y) {
                int sum = 0;
                for (int k = std::max(0, y - radius); k <= std::min(h - 1, y + radius); ++k)
                    sum += line[k];
                data[y * stride + x] = static_cast<unsigned char>(sum / (2 * radius + 1));
            }
        }
    }
    cairo_surface_mark_dirty(surface);
}

// The size is half the height, and the half width is 0.8 of it: size 15 at (40, 41) spans 28 to 52
// across and 26 to 56 down.
void Emblem(cairo_t* cr, double cx, double cy, double size) {
    // A faceted gem: an outer diamond in gold, an inner one in teal.
    cairo_pattern_t* gold = cairo_pattern_create_linear(cx, cy - size, cx, cy + size);
    cairo_pattern_add_color_stop_rgb(gold, 0, 1.00, 0.86, 0.48);
    cairo_pattern_add_color_stop_rgb(gold, 1, 0.80, 0.52, 0.16);
    cairo_move_to(cr, cx, cy - size);
    cairo_line_to(cr, cx + size * 0.8, cy);
    cairo_line_to(cr, cx, cy + size);
    cairo_line_to(cr, cx - size * 0.8, cy);
    cairo_close_path(cr);
    cairo_set_source(cr, gold);
    cairo_fill(cr);
    // The context holds its own reference to the pattern until another source is set, so ours can
    // go now.
    cairo_pattern_destroy(gold);
    const double s = size * 0.52;
    cairo_pattern_t* teal = cairo_pattern_create_linear(cx - s, cy - s, cx + s, cy + s);
    cairo_pattern_add_color_stop_rgb(teal, 0, 0.45, 0.95, 0.92);
    cairo_pattern_add_color_stop_rgb(teal, 1, 0.06, 0.45, 0.55);
    cairo_move_to(cr, cx, cy - s);
    cairo_line_to(cr, cx + s * 0.8, cy);
    cairo_line_to(cr, cx, cy + s);
    cairo_line_to(cr, cx - s * 0.8, cy);
    cairo_close_path(cr);
    cairo_set_source(cr, teal);
    cairo_fill(cr);
    cairo_pattern_destroy(teal);
}

// Layers are painted from back to front: shadow, panel, title, web area. The caller owns the
// surface returned.
cairo_surface_t* DrawBackground() {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);

    // Soft shadow around the panel: the picture's alpha fades out at its edges.
    cairo_surface_t* shadow = cairo_image_surface_create(CAIRO_FORMAT_A8, kWidth, kHeight);
    cairo_t* sc = cairo_create(shadow);
    // Slightly narrower than the panel and set lower, so that more of the shadow shows below than
    // above.
    RoundedRect(sc, kPanelX + 2, kPanelY + 5, kPanelW - 4, kPanelH - 4, kRadius);
    cairo_set_source_rgba(sc, 0, 0, 0, 1);
    cairo_fill(sc);
    cairo_destroy(sc);
    // Three passes of radius 5 spread the shape by at most 15 pixels. It spans 18 to 942 and 17 to
    // 585, so the blur ends within 3 to 957 and 2 to 600, and the canvas does not cut it off.
    BlurAlpha(shadow, 5);
    // The shadow surface serves as a mask: its alpha scales this colour's 0.62.
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.02, 0.62);
    cairo_mask_surface(cr, shadow, 0, 0);
    cairo_surface_destroy(shadow);

    // The panel: deep night blue with a warm glow behind the title.
    RoundedRect(cr, kPanelX, kPanelY, kPanelW, kPanelH, kRadius);
    cairo_pattern_t* body = cairo_pattern_create_linear(0, kPanelY, 0, kPanelY + kPanelH);
    cairo_pattern_add_color_stop_rgb(body, 0, 0.10, 0.14, 0.23);
    // At 0.12 of 572 pixels, about y 81, so the gradient changes fastest behind the title strip.
    cairo_pattern_add_color_stop_rgb(body, 0.12, 0.07, 0.10, 0.18);
    cairo_pattern_add_color_stop_rgb(body, 1, 0.04, 0.06, 0.11);
    cairo_set_source(cr, body);
    // The path is preserved here and after the glow, because the rim stroke still needs the same
    // outline.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(body);
    cairo_pattern_t* glow = cairo_pattern_create_radial(150, 30, 10, 150, 30, 420);
    cairo_pattern_add_color_stop_rgba(glow, 0, 0.95, 0.62, 0.25, 0.22);
    // Same colour as the inner stop with no alpha, so the glow fades out without a change of hue.
    cairo_pattern_add_color_stop_rgba(glow, 1, 0.95, 0.62, 0.25, 0.0);
    cairo_set_source(cr, glow);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(glow);
    // Rim light.
    cairo_set_line_width(cr, 1.5);
    cairo_pattern_t* rim = cairo_pattern_create_linear(0, kPanelY, 0, kPanelY + kPanelH);
    cairo_pattern_add_color_stop_rgba(rim, 0, 1.0, 0.85, 0.55, 0.55);
    cairo_pattern_add_color_stop_rgba(rim, 0.5, 0.45, 0.60, 0.85, 0.25);
    cairo_pattern_add_color_stop_rgba(rim, 1, 0.30, 0.40, 0.60, 0.35);
    cairo_set_source(cr, rim);
    // Centred on the outline, so half of the 1.5 pixel line lies outside the panel. It also uses
    // up the path, which leaves the title to start afresh.
    cairo_stroke(cr);
    cairo_pattern_destroy(rim);

    // Title.
    Emblem(cr, 40, 41, 15);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 21);
    // Text is placed by its baseline, not by its top.
    cairo_move_to(cr, 64, 49);
    cairo_set_source_rgb(cr, 0.96, 0.90, 0.78);
    cairo_show_text(cr, "V A R N O Q");
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    cairo_move_to(cr, 214, 48);
    cairo_set_source_rgba(cr, 0.62, 0.74, 0.90, 0.85);
    cairo_show_text(cr, "GAME LAUNCHER");

    // The web area: a recessed well with a thin lit edge; the page covers the inside.
    RoundedRect(cr, kWebX - 3, kWebY - 3, kWebW + 6, kWebH + 6, 5);
    cairo_set_source_rgba(cr, 0.55, 0.70, 0.95, 0.35);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_rectangle(cr, kWebX, kWebY, kWebW, kWebH);
    cairo_pattern_t* well = cairo_pattern_create_linear(0, kWebY, 0, kWebY + kWebH);
    cairo_pattern_add_color_stop_rgb(well, 0, 0.02, 0.03, 0.06);
    cairo_pattern_add_color_stop_rgb(well, 1, 0.05, 0.07, 0.12);
    cairo_set_source(cr, well);
    cairo_fill(cr);
    cairo_pattern_destroy(well);

    cairo_destroy(cr);
    return surface;
}

// A button picture: the frame under it, then its glyph, on a highlight when focused.
cairo_surface_t* DrawButton(cairo_surface_t* background, int x, int y, bool close, bool focused) {
    // No alpha is needed, because the picture includes the piece of frame beneath it. It therefore
    // matches the background only at the given x and y.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kButton, kButton);
    cairo_t* cr = cairo_create(surface);
    // Shifts the background so that its pixel (x, y) lands on (0, 0) of the button.
    cairo_set_source_surface(cr, background, -x, -y);
    cairo_paint(cr);
    if (focused) {
        RoundedRect(cr, 0.5, 0.5, kButton - 1, kButton - 1, 4);
        if (close)
            cairo_set_source_rgb(cr, 0.85, 0.27, 0.22);
        else
            cairo_set_source_rgb(cr, 0.16, 0.55, 0.62);
        cairo_fill(cr);
    } else {
        // The half pixel inset puts the 1 pixel stroke on whole pixels: centred at 0.5 it covers 0
        // to 1, and at 19.5 it covers 19 to 20.
        RoundedRect(cr, 0.5, 0.5, kButton - 1, kButton - 1, 4);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.06);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 2);
    if (focused)
        cairo_set_source_rgb(cr, 1, 1, 1);
    else
        cairo_set_source_rgb(cr, 0.80, 0.84, 0.92);
    if (close) {
        // Both strokes run from 6 to 14, so the cross is centred on 10, the middle of the button.
        cairo_move_to(cr, 6, 6);
        cairo_line_to(cr, 14, 14);
        cairo_move_to(cr, 14, 6);
        cairo_line_to(cr, 6, 14);
    } else {
        cairo_move_to(cr, 6, 13);
        cairo_line_to(cr, 14, 13);
    }
    cairo_stroke(cr);
    cairo_destroy(cr);
    return surface;
}

cairo_surface_t* DrawIcon() {
    constexpr int size = 64;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    // A 2 pixel margin stays transparent around the plate, and the emblem of size 24 spans 8 to 56
    // down inside it.
    RoundedRect(cr, 2, 2, size - 4, size - 4, 12);
    cairo_pattern_t* body = cairo_pattern_create_linear(0, 0, 0, size);
    cairo_pattern_add_color_stop_rgb(body, 0, 0.12, 0.17, 0.28);
    cairo_pattern_add_color_stop_rgb(body, 1, 0.04, 0.06, 0.11);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    Emblem(cr, size / 2.0, size / 2.0, 24);
    cairo_destroy(cr);
    return surface;
}

// Takes over the surface and destroys it even when writing fails. A surface that cairo could not
// create also ends up here as a failed write.
bool Save(cairo_surface_t* surface, const std::string& path) {
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace

// The target folder is the first argument, or the current one without it. The exit code is 0 only
// if each picture was written.
int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    cairo_surface_t* background = DrawBackground();
    bool ok = true;
    // The &= does not short-circuit, so one failed picture does not keep the others from being
    // written.
    ok &= Save(DrawButton(background, kCloseX, kButtonY, true, false), dir + "/close-normal.png");
    ok &= Save(DrawButton(background, kCloseX, kButtonY, true, true), dir + "/close-focused.png");
    ok &= Save(DrawButton(background, kMinimizeX, kButtonY, false, false),
               dir + "/minimize-normal.png");
    ok &= Save(DrawButton(background, kMinimizeX, kButtonY, false, true),
               dir + "/minimize-focused.png");
    ok &= Save(DrawIcon(), dir + "/icon.png");
    // Saved last: Save destroys the background, and the button pictures are drawn from it.
    ok &= Save(background, dir + "/bg.png");
    return ok ? 0 : 1;
}
