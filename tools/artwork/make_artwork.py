#!/usr/bin/python3
"""Draws every picture of the page bundle (pages/style/default, pages/img,
pages/fp) so that anyone can redraw them.

    /usr/bin/python3 tools/artwork/make_artwork.py [PAGES_DIR]

Needs Debian's python3-pil and fonts-noto-cjk. The output is deterministic:
running it again over an unchanged script gives the same files.
"""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "pages"))
STYLE = os.path.join(PAGES, "style", "default")
IMG = os.path.join(PAGES, "img")
FP = os.path.join(PAGES, "fp")

CJK_BOLD = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"
CJK_REGULAR = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
LATIN_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
SS = 4  # supersampling factor for smooth edges


def font(path, size, index=2):
    # index 2 of the Noto CJK collections is the Simplified Chinese face
    if path.endswith(".ttc"):
        return ImageFont.truetype(path, size, index=index)
    return ImageFont.truetype(path, size)


def rgb(h):
    h = h.lstrip("#")
    return tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def vgrad(w, h, stops):
    """Vertical gradient; stops = [(pos 0..1, '#rrggbb'), ...]."""
    im = Image.new("RGBA", (w, h))
    px = im.load()
    for y in range(h):
        t = y / max(1, h - 1)
        for i in range(len(stops) - 1):
            p0, c0 = stops[i]
            p1, c1 = stops[i + 1]
            if p0 <= t <= p1:
                c = mix(rgb(c0), rgb(c1), (t - p0) / max(1e-9, p1 - p0))
                break
        else:
            c = rgb(stops[-1][1])
        for x in range(w):
            px[x, y] = c + (255,)
    return im


def big(w, h):
    return Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))


def down(im, w, h):
    return im.resize((w, h), Image.LANCZOS)


def S(*v):
    return [int(round(x * SS)) for x in v]


def save_png(im, *path):
    full = os.path.join(*path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    im.save(full, optimize=True)


def to_gif_frame(im, matte=(255, 255, 255)):
    """RGBA -> palette image with index 255 transparent; partly transparent
    edge pixels are blended against `matte` (the pages' white)."""
    im = im.convert("RGBA")
    w, h = im.size
    bg = Image.new("RGBA", (w, h), matte + (255,))
    flat = Image.alpha_composite(bg, im).convert("RGB")
    pal = flat.quantize(colors=255, method=Image.MEDIANCUT, dither=Image.NONE)
    palette = pal.getpalette()[:255 * 3]
    palette += [0] * (255 * 3 - len(palette)) + [255, 0, 255]
    pal.putpalette(palette)
    alpha = im.getchannel("A")
    pp = pal.load()
    ap = alpha.load()
    for y in range(h):
        for x in range(w):
            if ap[x, y] < 96:
                pp[x, y] = 255
    return pal


def save_gif(frames, path, duration=100, matte=(255, 255, 255), loop=True):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    pals = [to_gif_frame(f, matte) for f in frames]
    kw = dict(transparency=255, disposal=2, optimize=False)
    if len(pals) > 1:
        kw.update(save_all=True, append_images=pals[1:], duration=duration)
        if loop:
            kw["loop"] = 0
    pals[0].save(path, **kw)


def rounded(draw, box, r, fill=None, outline=None, width=1):
    draw.rounded_rectangle(box, radius=r, fill=fill, outline=outline, width=width)


# ---------------------------------------------------------------- the bar
BAR_TOP, BAR_MID, BAR_LOW, BAR_BOTTOM = "#7f9fd3", "#4a70b4", "#2e4f8f", "#3b5f9f"
BAR_STOPS = [(0, BAR_TOP), (0.48, BAR_MID), (0.52, BAR_LOW), (1, BAR_BOTTOM)]


# The bar's pictures come at scale k = 1 and 2 (the "@2x" files for screens
# with twice the pixels): the same drawing, every logical pixel k x k.

def px_rect(d, k, x0, y0, x1, y1, fill):
    """The logical pixels x0..x1, y0..y1 (inclusive) at scale k."""
    d.rectangle([x0 * k, y0 * k, x1 * k + k - 1, y1 * k + k - 1], fill=fill)


def bar_strip(w, h=25, k=1):
    im = vgrad(w * k, h * k, BAR_STOPS)
    d = ImageDraw.Draw(im)
    px_rect(d, k, 0, 0, w - 1, 0, rgb("#a9c1e8"))
    px_rect(d, k, 0, h - 1, w - 1, h - 1, rgb("#1b3566"))
    return im


def main_window(k=1):
    w, h = 400, 25
    im = bar_strip(w, h, k)
    d = ImageDraw.Draw(im)
    # rounded outer frame at both ends
    px_rect(d, k, 0, 0, 0, h - 1, rgb("#1b3566"))
    px_rect(d, k, w - 1, 0, w - 1, h - 1, rgb("#1b3566"))
    for x, y in [(0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)]:
        px_rect(d, k, x, y, x, y, (0, 0, 0, 0))
    # grip dots on the left drag area (right of the settings icon)
    for y in range(6, 20, 3):
        px_rect(d, k, 27, y, 27, y, rgb("#1b3566"))
        px_rect(d, k, 28, y + 1, 28, y + 1, rgb("#a9c1e8"))
    # separators between the groups and the text strip
    for x in (108, w - 64):
        px_rect(d, k, x, 3, x, h - 4, rgb("#1f3b70"))
        px_rect(d, k, x + 1, 3, x + 1, h - 4, rgb("#8eaddf"))
    # grip dots at the right end, left of the view button
    for y in range(7, 19, 3):
        px_rect(d, k, w - 58, y, w - 58, y, rgb("#1b3566"))
        px_rect(d, k, w - 57, y + 1, w - 57, y + 1, rgb("#a9c1e8"))
    return im


def button_sprite(state_w, n_states, glyph, h=25, box_h=21, vertical=False, k=1):
    """States normal, hover, pressed side by side (or stacked)."""
    W = state_w * (1 if vertical else n_states)
    H = h * (n_states if vertical else 1)
    out = Image.new("RGBA", (W * k, H * k), (0, 0, 0, 0))
    for s in range(n_states):
        b = big(state_w, h)
        d = ImageDraw.Draw(b)
        top = (h - box_h) / 2.0
        box = S(0.5, top, state_w - 1.5, top + box_h - 1)
        if s == 1:
            rounded(d, box, 3 * SS, fill=(255, 255, 255, 70), outline=(214, 229, 250, 230), width=SS)
        elif s == 2:
            rounded(d, box, 3 * SS, fill=(10, 30, 70, 120), outline=(20, 40, 80, 230), width=SS)
        dy = 1 if s == 2 else 0
        glyph(d, state_w, h, dy, s)
        tile = down(b, state_w * k, h * k)
        out.alpha_composite(tile, (0, s * h * k) if vertical else (s * state_w * k, 0))
    return out


def white(s):
    return (255, 255, 255, 255) if s != 2 else (232, 240, 255, 255)


def glyph_w(d, w, h, dy, s):
    f = font(LATIN_BOLD, 13 * SS)
    tw = d.textlength("W", font=f)
    x = (w * SS - tw) / 2
    d.text((x + SS, (4 + dy) * SS + SS), "W", font=f, fill=(10, 25, 60, 140))
    d.text((x, (4 + dy) * SS), "W", font=f, fill=(255, 214, 90, 255) if s != 2 else (255, 230, 150, 255))


def glyph_tri(up):
    def g(d, w, h, dy, s):
        cx, cy = w / 2.0, h / 2.0 + dy
        if up:
            pts = [(cx - 5, cy + 3), (cx + 5, cy + 3), (cx, cy - 3)]
        else:
            pts = [(cx - 5, cy - 3), (cx + 5, cy - 3), (cx, cy + 3)]
        sh = [(x + 0.7, y + 0.7) for x, y in pts]
        d.polygon([tuple(S(*p)) for p in sh], fill=(10, 25, 60, 150))
        d.polygon([tuple(S(*p)) for p in pts], fill=white(s))
    return g


def glyph_x(d, w, h, dy, s):
    cx, cy = w / 2.0, h / 2.0 + dy
    for off, col in ((0.7, (10, 25, 60, 150)), (0, white(s))):
        d.line(S(cx - 3.5 + off, cy - 3.5 + off, cx + 3.5 + off, cy + 3.5 + off), fill=col, width=int(2 * SS))
        d.line(S(cx + 3.5 + off, cy - 3.5 + off, cx - 3.5 + off, cy + 3.5 + off), fill=col, width=int(2 * SS))


def glyph_min(d, w, h, dy, s):
    cx, cy = w / 2.0, h / 2.0 + dy
    for off, col in ((0.7, (10, 25, 60, 150)), (0, white(s))):
        d.rectangle(S(cx - 4 + off, cy + 2 + off, cx + 4 + off, cy + 4 + off), fill=col)


def view_type(k=1):
    b = big(7, 7)
    d = ImageDraw.Draw(b)
    d.polygon([tuple(S(*p)) for p in [(0.5, 2), (6.5, 2), (3.5, 5.5)]], fill=(255, 255, 255, 255))
    return down(b, 7 * k, 7 * k)


def main_icon(k=1):
    b = big(16, 16)
    d = ImageDraw.Draw(b)
    rounded(d, S(0.5, 0.5, 15.5, 15.5), 3 * SS, fill=rgb("#f3a531") + (255,), outline=rgb("#a35f0c") + (255,), width=SS)
    rounded(d, S(2, 2, 14, 8), 2 * SS, fill=(255, 255, 255, 70))
    for i, y in enumerate((4.5, 7.5, 10.5)):
        d.line(S(4, y, 12 - (3 if i == 2 else 0), y), fill=(255, 255, 255, 255), width=int(1.6 * SS))
    # a small gear mark for "settings"
    d.ellipse(S(10, 9.5, 14, 13.5), fill=rgb("#2e4f8f") + (255,))
    d.ellipse(S(11.3, 10.8, 12.7, 12.2), fill=(255, 255, 255, 255))
    return down(b, 16 * k, 16 * k)


def menu_head(k=1):
    return vgrad(4 * k, 20 * k, [(0, "#5d86c9"), (1, "#2f5496")])


# ---------------------------------------------------------------- login
def login_bg(k=1):
    w, h = 245, 298
    im = vgrad(w * k, h * k, [(0, "#ffffff"), (0.3, "#f4f8fd"), (1, "#e3ecf8")])
    head = vgrad(w * k, 72 * k, [(0, "#5f8ad0"), (0.55, "#2f5aa5"), (1, "#22477f")])
    im.alpha_composite(head, (0, 0))
    d = ImageDraw.Draw(im)
    # soft light arc across the heading
    b = big(w, 72)
    db = ImageDraw.Draw(b)
    db.ellipse(S(-60, -90, w + 60, 34), fill=(255, 255, 255, 34))
    im.alpha_composite(down(b, w * k, 72 * k), (0, 0))
    px_rect(d, k, 0, 72, w - 1, 72, rgb("#f3a531"))
    px_rect(d, k, 0, 73, w - 1, 73, rgb("#c9d9ef"))
    # product mark: a small bridge over a line of text
    b = big(40, 40)
    db = ImageDraw.Draw(b)
    rounded(db, S(1, 1, 39, 39), 8 * SS, fill=rgb("#f3a531") + (255,), outline=rgb("#ffffff") + (255,), width=2 * SS)
    db.arc(S(7, 13, 33, 39), 200, 340, fill=(255, 255, 255, 255), width=3 * SS)
    db.line(S(6, 26, 34, 26), fill=(255, 255, 255, 255), width=3 * SS)
    for x in (12, 20, 28):
        db.line(S(x, 18 if x == 20 else 20, x, 26), fill=(255, 255, 255, 255), width=2 * SS)
    db.line(S(9, 31, 31, 31), fill=(255, 255, 255, 200), width=2 * SS)
    im.alpha_composite(down(b, 40 * k, 40 * k), (18 * k, 16 * k))
    # heading
    f = font(CJK_BOLD, 26 * SS)
    t = "蓝桥阅栏"
    tb = big(w, 72)
    dt = ImageDraw.Draw(tb)
    dt.text(S(68 + 1, 12 + 1), t, font=f, fill=(10, 30, 70, 160))
    dt.text(S(68, 12), t, font=f, fill=(255, 255, 255, 255))
    fs = font(LATIN_BOLD, 8 * SS)
    dt.text(S(70, 50), "VELMORA  MICROBLOG READER", font=fs, fill=(214, 229, 250, 255))
    im.alpha_composite(down(tb, w * k, 72 * k), (0, 0))
    # bottom bar (the page's bottom 27 px)
    bar = vgrad(w * k, 27 * k, [(0, "#eef3fa"), (1, "#d5e1f1")])
    im.alpha_composite(bar, (0, (h - 27) * k))
    px_rect(d, k, 0, h - 27, w - 1, h - 27, rgb("#b7c9e2"))
    px_rect(d, k, 0, h - 26, w - 1, h - 26, rgb("#ffffff"))
    # frame
    d.rectangle([0, 0, w * k - 1, h * k - 1], outline=rgb("#22477f"), width=k)
    return im


def login_btn(k=1):
    w, h = 80, 30
    out = Image.new("RGBA", (w * k, h * 3 * k), (0, 0, 0, 0))
    looks = [
        ([(0, "#6b95d8"), (0.5, "#3d69b6"), (0.51, "#2c579f"), (1, "#3f6cb5")], "#22477f"),
        ([(0, "#8db1ea"), (0.5, "#5a86ce"), (0.51, "#4573bd"), (1, "#5a86ce")], "#2a5294"),
        ([(0, "#2c579f"), (0.5, "#2f5aa5"), (1, "#4a70b4")], "#173563"),
    ]
    for s, (stops, edge) in enumerate(looks):
        g = vgrad(w * SS, h * SS, stops)
        mask = Image.new("L", (w * SS, h * SS), 0)
        ImageDraw.Draw(mask).rounded_rectangle(S(0, 0, w - 1, h - 1), radius=5 * SS, fill=255)
        b = big(w, h)
        b.paste(g, (0, 0), mask)
        d = ImageDraw.Draw(b)
        d.rounded_rectangle(S(0, 0, w - 1, h - 1), radius=5 * SS, outline=rgb(edge) + (255,), width=SS)
        if s != 2:
            d.rounded_rectangle(S(1, 1, w - 2, 14), radius=4 * SS, outline=(255, 255, 255, 60), width=SS)
        out.alpha_composite(down(b, w * k, h * k), (0, s * h * k))
    return out


def icon16(draw_fn, k=1):
    b = big(16, 16)
    draw_fn(ImageDraw.Draw(b))
    return down(b, 16 * k, 16 * k)


def ic_user(d):
    d.ellipse(S(5, 1.5, 11, 7.5), fill=rgb("#3d69b6") + (255,))
    d.pieslice(S(2, 8, 14, 22), 180, 360, fill=rgb("#3d69b6") + (255,))
    d.ellipse(S(6.3, 2.6, 8.3, 4.6), fill=(255, 255, 255, 120))


def ic_key(d):
    col = rgb("#d08a16") + (255,)
    d.ellipse(S(1.5, 1.5, 8.5, 8.5), outline=col, width=int(2.2 * SS))
    d.line(S(7, 7, 14, 14), fill=col, width=int(2.2 * SS))
    d.line(S(11, 11, 13.5, 8.5), fill=col, width=int(2 * SS))
    d.line(S(13, 13, 15, 11), fill=col, width=int(2 * SS))


def ic_question(d):
    d.ellipse(S(0.5, 0.5, 15.5, 15.5), fill=rgb("#e07b1a") + (255,))
    f = font(LATIN_BOLD, 12 * SS)
    d.text(S(4.6, 0.8), "?", font=f, fill=(255, 255, 255, 255))


def ic_register(d):
    d.ellipse(S(3, 1.5, 9, 7.5), fill=rgb("#3b8a2e") + (255,))
    d.pieslice(S(0, 8, 12, 22), 180, 360, fill=rgb("#3b8a2e") + (255,))
    d.rectangle(S(10.5, 3, 12.5, 11), fill=rgb("#f3a531") + (255,))
    d.rectangle(S(7.5, 6, 15.5, 8), fill=rgb("#f3a531") + (255,))


def ic_home(d):
    c = rgb("#3d69b6") + (255,)
    d.polygon([tuple(S(*p)) for p in [(1, 8), (8, 1.5), (15, 8)]], fill=c)
    d.rectangle(S(3.5, 8, 12.5, 14.5), fill=c)
    d.rectangle(S(7, 10, 9.5, 14.5), fill=(255, 255, 255, 255))


def ic_refresh(d):
    c = rgb("#3b8a2e") + (255,)
    d.arc(S(2, 2, 14, 14), 30, 330, fill=c, width=int(2.2 * SS))
    d.polygon([tuple(S(*p)) for p in [(10.5, 1), (15, 5.5), (10, 7)]], fill=c)


def ic_mail(d):
    d.rectangle(S(1, 3.5, 15, 12.5), fill=(255, 255, 255, 255), outline=rgb("#3d69b6") + (255,), width=SS)
    d.line(S(1.5, 4, 8, 9, 14.5, 4), fill=rgb("#3d69b6") + (255,), width=SS)


def ic_star(d, col="#f3a531"):
    pts = []
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5
        r = 7 if i % 2 == 0 else 3
        pts.append((8 + r * math.cos(a), 8.5 + r * math.sin(a)))
    d.polygon([tuple(S(*p)) for p in pts], fill=rgb(col) + (255,), outline=rgb("#a35f0c") + (255,))


def ic_search(d):
    c = rgb("#3d69b6") + (255,)
    d.ellipse(S(1.5, 1.5, 10.5, 10.5), outline=c, width=int(2 * SS))
    d.line(S(9, 9, 14.5, 14.5), fill=c, width=int(2.6 * SS))


def ic_gear(d):
    c = rgb("#5b6b80") + (255,)
    for i in range(8):
        a = i * math.pi / 4
        d.line(S(8 + 3 * math.cos(a), 8 + 3 * math.sin(a), 8 + 7 * math.cos(a), 8 + 7 * math.sin(a)), fill=c, width=int(2.4 * SS))
    d.ellipse(S(3, 3, 13, 13), fill=c)
    d.ellipse(S(6, 6, 10, 10), fill=(255, 255, 255, 255))


def ic_people(d):
    for x, col in ((1, "#5a86ce"), (6, "#3d69b6")):
        d.ellipse(S(x + 2, 2, x + 7, 7), fill=rgb(col) + (255,))
        d.pieslice(S(x, 8, x + 9, 20), 180, 360, fill=rgb(col) + (255,))


def ic_chat(d):
    c = rgb("#3b8a2e") + (255,)
    d.rounded_rectangle(S(1, 2, 15, 11), radius=3 * SS, fill=c)
    d.polygon([tuple(S(*p)) for p in [(4, 10), (4, 15), (8, 10.5)]], fill=c)
    for x in (5, 8, 11):
        d.ellipse(S(x - 0.9, 5.6, x + 0.9, 7.4), fill=(255, 255, 255, 255))


def ic_help(d):
    d.ellipse(S(0.5, 0.5, 15.5, 15.5), fill=rgb("#3d69b6") + (255,))
    f = font(LATIN_BOLD, 12 * SS)
    d.text(S(6.3, 0.8), "i", font=f, fill=(255, 255, 255, 255))


def ic_chart(d):
    d.rectangle(S(0.5, 0.5, 15.5, 15.5), fill=(255, 255, 255, 255), outline=rgb("#5b6b80") + (255,), width=SS)
    d.line(S(2, 12, 5.5, 8, 8.5, 10, 13.5, 3.5), fill=rgb("#d0281c") + (255,), width=int(1.6 * SS))
    for i, hgt in enumerate((3, 5, 2, 6)):
        d.rectangle(S(3 + i * 3, 14.5 - hgt, 4.6 + i * 3, 14.5), fill=rgb("#3d69b6") + (200,))


def ic_smile(d):
    face_draw(d, 8, 8, 7.5, "#ffd23f", "round", "smile", 0)


def ic_close(d):
    c = rgb("#c0392b") + (255,)
    d.ellipse(S(0.5, 0.5, 15.5, 15.5), fill=c)
    d.line(S(5, 5, 11, 11), fill=(255, 255, 255, 255), width=int(2 * SS))
    d.line(S(11, 5, 5, 11), fill=(255, 255, 255, 255), width=int(2 * SS))


def stack(icons, w=16, h=16, k=1):
    out = Image.new("RGBA", (w * k, h * len(icons) * k), (0, 0, 0, 0))
    for i, fn in enumerate(icons):
        out.alpha_composite(icon16(fn, k), (0, i * h * k))
    return out


def mini_btns(k=1):
    # 14 icons: home, refresh, forgot password (-32), register (-48), mail,
    # favourite, search, settings, friends, chat, help, info star,
    # stock query (-176), faces (-192), close
    return stack([ic_home, ic_refresh, ic_question, ic_register, ic_mail, ic_star,
                  ic_search, ic_gear, ic_people, ic_chat, ic_help,
                  ic_chart, ic_smile, ic_close], k=k)


def progress_frames(k=1):
    w, h = 115, 13
    frames = []
    for step in range(10):
        b = big(w, h)
        d = ImageDraw.Draw(b)
        d.rounded_rectangle(S(0, 0, w - 1, h - 1), radius=3 * SS, fill=rgb("#ffffff") + (255,), outline=rgb("#8ba6c9") + (255,), width=SS)
        inner = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
        di = ImageDraw.Draw(inner)
        off = step * 2.4
        for x0 in range(-24, w + 24, 12):
            x = x0 + off
            di.polygon([tuple(S(*p)) for p in [(x, h - 2), (x + 6, h - 2), (x + 12, 2), (x + 6, 2)]], fill=rgb("#3d69b6") + (255,))
            di.polygon([tuple(S(*p)) for p in [(x + 6, h - 2), (x + 12, h - 2), (x + 18, 2), (x + 12, 2)]], fill=rgb("#7ea3dc") + (255,))
        mask = Image.new("L", (w * SS, h * SS), 0)
        ImageDraw.Draw(mask).rounded_rectangle(S(2, 2, w - 3, h - 3), radius=2 * SS, fill=255)
        b.paste(inner, (0, 0), mask)
        d.rounded_rectangle(S(2, 2, w - 3, 6), radius=2 * SS, fill=(255, 255, 255, 70))
        frames.append(down(b, w * k, h * k))
    return frames


def spinner_frames(size, n_dots, dot_r, ring_r, color, steps=12, label=None, k=1):
    frames = []
    for step in range(steps):
        b = big(size, size)
        d = ImageDraw.Draw(b)
        c = size / 2.0
        for i in range(n_dots):
            a = 2 * math.pi * i / n_dots - math.pi / 2
            age = (step * n_dots // steps - i) % n_dots
            t = age / float(n_dots)
            col = mix(rgb(color), (214, 224, 238), t)
            r = dot_r * (1.0 - 0.35 * t)
            x, y = c + ring_r * math.cos(a), c + ring_r * math.sin(a)
            d.ellipse(S(x - r, y - r, x + r, y + r), fill=col + (255,))
        if label:
            f = font(CJK_REGULAR, 11 * SS)
            tw = d.textlength(label, font=f)
            d.text(((size * SS - tw) / 2, (c - 8) * SS), label, font=f, fill=rgb("#2e4f8f") + (255,))
        frames.append(down(b, size * k, size * k))
    return frames


def send_btn(k=1):
    w, h = 65, 63
    out = Image.new("RGBA", (w * 3 * k, h * k), (0, 0, 0, 0))
    looks = [("#6b95d8", "#2c579f", "#22477f"), ("#8db1ea", "#4573bd", "#2a5294"), ("#2c579f", "#4a70b4", "#173563")]
    for s, (a, c, edge) in enumerate(looks):
        g = vgrad(w * SS, h * SS, [(0, a), (0.5, c), (1, a)])
        mask = Image.new("L", (w * SS, h * SS), 0)
        ImageDraw.Draw(mask).rounded_rectangle(S(0, 0, w - 1, h - 1), radius=7 * SS, fill=255)
        b = big(w, h)
        b.paste(g, (0, 0), mask)
        d = ImageDraw.Draw(b)
        d.rounded_rectangle(S(0, 0, w - 1, h - 1), radius=7 * SS, outline=rgb(edge) + (255,), width=SS)
        dy = 1 if s == 2 else 0
        # paper plane
        pl = [(20, 20 + dy), (46, 10 + dy), (36, 34 + dy), (31, 25 + dy)]
        d.polygon([tuple(S(*p)) for p in pl], fill=(255, 255, 255, 255))
        d.line(S(31, 25 + dy, 46, 10 + dy), fill=rgb(edge) + (255,), width=SS)
        f = font(CJK_BOLD, 14 * SS)
        tw = d.textlength("发送", font=f)
        d.text(((w * SS - tw) / 2, (38 + dy) * SS), "发送", font=f, fill=(255, 255, 255, 255))
        out.alpha_composite(down(b, w * k, h * k), (s * w * k, 0))
    return out


def text_frame(k=1):
    # 8 px wide strip of frame pieces: top corners (0), bottom corners (-4),
    # top edge (-8), bottom edge (-12), left/right edges (-16, -20),
    # name-row corner (-24..-41), speech-bubble arrow (-42..-58)
    w, h = 8, 59
    b = big(w, h)
    d = ImageDraw.Draw(b)
    line = rgb("#1aaedd") + (255,)
    fill = (255, 255, 255, 255)
    # corners: a circle of radius 4 cut into quarters across the 8 px width
    d.ellipse(S(0, 0, 7.99, 7.99), fill=fill, outline=line, width=SS)  # rows 0..7 = top and bottom corners
    d.rectangle(S(0, 8, 7.99, 8.99), fill=line)           # top edge
    d.rectangle(S(0, 9, 7.99, 11.99), fill=fill)
    d.rectangle(S(0, 12, 7.99, 14.99), fill=fill)          # bottom edge
    d.rectangle(S(0, 15, 7.99, 15.99), fill=line)
    d.rectangle(S(0, 16, 0.99, 19.99), fill=line)          # left edge
    d.rectangle(S(1, 16, 7.99, 19.99), fill=fill)
    d.rectangle(S(0, 20, 6.99, 23.99), fill=fill)          # right edge
    d.rectangle(S(7, 20, 7.99, 23.99), fill=line)
    # name-row corner: light blue header piece with rounded top
    d.rounded_rectangle(S(0, 24, 7.99, 41.99), radius=4 * SS, fill=rgb("#e6eef9") + (255,), outline=line, width=SS)
    # speech-bubble arrow pointing left
    d.polygon([tuple(S(*p)) for p in [(7.99, 44), (0, 50), (7.99, 56)]], fill=fill, outline=line)
    d.rectangle(S(7, 45, 7.99, 55), fill=fill)
    return down(b, w * k, h * k)


def photo_frame(k=1):
    w = 42
    b = big(w, w)
    d = ImageDraw.Draw(b)
    d.rounded_rectangle(S(0.5, 0.5, w - 0.5, w - 0.5), radius=3 * SS, fill=rgb("#ffffff") + (255,), outline=rgb("#b7c9e2") + (255,), width=SS)
    d.rectangle(S(3, 3, w - 3, w - 3), fill=(0, 0, 0, 0))
    d.rectangle(S(3, 3, w - 3, w - 3), outline=rgb("#dfe7f3") + (255,), width=SS)
    return down(b, w * k, w * k)


def tw_btns(k=1):
    def reply(d):
        c = rgb("#3d69b6") + (255,)
        d.rounded_rectangle(S(1, 2, 15, 11), radius=3 * SS, outline=c, width=int(1.6 * SS), fill=(255, 255, 255, 255))
        d.polygon([tuple(S(*p)) for p in [(4, 10.5), (4, 15), (8, 10.5)]], fill=c)

    def fav(d):
        ic_star(d)

    def delete(d):
        c = rgb("#8a94a3") + (255,)
        d.rectangle(S(3, 4, 13, 5.5), fill=c)
        d.rectangle(S(6, 2, 10, 4), outline=c, width=SS)
        d.polygon([tuple(S(*p)) for p in [(4, 6.5), (12, 6.5), (11, 15), (5, 15)]], fill=c)
        for x in (6.8, 9.2):
            d.line(S(x, 8, x, 13.5), fill=(255, 255, 255, 255), width=SS)

    def reply_list(d):
        c = rgb("#3b8a2e") + (255,)
        for y in (3, 7.5, 12):
            d.ellipse(S(1.5, y - 1.2, 3.9, y + 1.2), fill=c)
            d.line(S(6, y, 14.5, y), fill=c, width=int(1.6 * SS))

    def forward(d):
        c = rgb("#e07b1a") + (255,)
        d.arc(S(1, 5, 13, 19), 180, 270, fill=c, width=int(2.2 * SS))
        d.line(S(7, 5, 10, 5), fill=c, width=int(2.2 * SS))
        d.polygon([tuple(S(*p)) for p in [(10, 1), (15, 5), (10, 9)]], fill=c)
    return stack([reply, fav, delete, reply_list, forward], k=k)


def user_oper(k=1):
    def person(d, col):
        d.ellipse(S(2, 1.5, 8, 7.5), fill=rgb(col) + (255,))
        d.pieslice(S(-1, 8, 11, 22), 180, 360, fill=rgb(col) + (255,))

    def follow(d):
        person(d, "#3b8a2e")
        d.rectangle(S(11, 4, 13, 12), fill=rgb("#3b8a2e") + (255,))
        d.rectangle(S(8, 7, 16, 9), fill=rgb("#3b8a2e") + (255,))

    def unfollow(d):
        person(d, "#8a94a3")
        d.rectangle(S(8, 7, 16, 9), fill=rgb("#c0392b") + (255,))

    def stop_reposts(d):
        person(d, "#8a94a3")
        d.ellipse(S(8, 6, 16, 14), outline=rgb("#c0392b") + (255,), width=int(1.5 * SS))
        d.line(S(9.3, 12.7, 14.7, 7.3), fill=rgb("#c0392b") + (255,), width=int(1.5 * SS))

    return stack([follow, unfollow, stop_reposts, ic_mail], k=k)


def list_group_bg(k=1):
    im = vgrad(19 * k, 19 * k, [(0, "#f4f8fd"), (1, "#d8e4f4")])
    d = ImageDraw.Draw(im)
    px_rect(d, k, 0, 18, 18, 18, rgb("#b7c9e2"))
    px_rect(d, k, 0, 0, 18, 0, rgb("#ffffff"))
    return im


def list_group_ec(k=1):
    out = Image.new("RGBA", (13 * k, 26 * k), (0, 0, 0, 0))
    for i, expanded in enumerate((True, False)):
        b = big(13, 13)
        d = ImageDraw.Draw(b)
        c = rgb("#2e4f8f") + (255,)
        if expanded:
            pts = [(2.5, 4.5), (10.5, 4.5), (6.5, 9)]
        else:
            pts = [(4.5, 2.5), (9, 6.5), (4.5, 10.5)]
        d.polygon([tuple(S(*p)) for p in pts], fill=c)
        out.alpha_composite(down(b, 13 * k, 13 * k), (0, i * 13 * k))
    return out


def combox_btn(k=1):
    w, h = 20, 18
    out = Image.new("RGBA", (w * k, h * 3 * k), (0, 0, 0, 0))
    looks = [("#f7f9fc", "#dbe4f0", "#8ba6c9"), ("#ffffff", "#c9daf2", "#5a86ce"), ("#c9d6e8", "#e9eef5", "#5a86ce")]
    for s, (a, c, edge) in enumerate(looks):
        g = vgrad(w * k, h * k, [(0, a), (1, c)])
        d = ImageDraw.Draw(g)
        d.rectangle([0, 0, w * k - 1, h * k - 1], outline=rgb(edge), width=k)
        b = big(w, h)
        db = ImageDraw.Draw(b)
        dy = 1 if s == 2 else 0
        db.polygon([tuple(S(*p)) for p in [(6, 7 + dy), (14, 7 + dy), (10, 11.5 + dy)]], fill=rgb("#2e4f8f") + (255,))
        g.alpha_composite(down(b, w * k, h * k))
        out.alpha_composite(g, (0, s * h * k))
    return out


def head_png(k=1):
    w = 48
    im = vgrad(w * k, w * k, [(0, "#e9f0fa"), (1, "#c9d9ef")])
    b = big(w, w)
    d = ImageDraw.Draw(b)
    c = rgb("#8ba6c9") + (255,)
    d.ellipse(S(15, 8, 33, 26), fill=c)
    d.pieslice(S(6, 27, 42, 63), 180, 360, fill=c)
    im.alpha_composite(down(b, w * k, w * k))
    ImageDraw.Draw(im).rectangle([0, 0, w * k - 1, w * k - 1], outline=rgb("#b7c9e2"), width=k)
    return im


# ---------------------------------------------------------------- faces
FACE_COLORS = ["#ffd23f", "#ffb347", "#ff8c69", "#9fd86b", "#7ec8e3", "#f7a8d8"]
EYES = ["round", "happy", "wink", "big", "sleepy", "star"]
MOUTHS = ["smile", "grin", "open", "flat", "sad", "tongue"]


def face_draw(d, cx, cy, r, color, eyes, mouth, frame, extra=None):
    """Draws one face in a 16- or 24-px design space (units are pixels of
    the final picture, scaled by SS)."""
    k = r / 11.0
    d.ellipse(S(cx - r, cy - r, cx + r, cy + r), fill=rgb(color) + (255,), outline=mix(rgb(color), (90, 50, 0), 0.55) + (255,), width=max(1, int(SS * 0.9)))
    d.ellipse(S(cx - r * 0.55, cy - r * 0.8, cx + r * 0.1, cy - r * 0.35), fill=(255, 255, 255, 90))
    ink = (70, 40, 20, 255)
    ex, ey = 3.8 * k, -2.2 * k
    blink = (frame == 1)
    for side in (-1, 1):
        x, y = cx + side * ex, cy + ey
        kind = eyes
        if kind == "wink" and side == 1:
            kind = "happy"
        if blink and kind in ("round", "big", "wink", "star"):
            d.line(S(x - 1.6 * k, y, x + 1.6 * k, y), fill=ink, width=max(1, int(1.3 * SS * k)))
        elif kind == "round" or kind == "wink":
            d.ellipse(S(x - 1.3 * k, y - 1.8 * k, x + 1.3 * k, y + 1.8 * k), fill=ink)
        elif kind == "big":
            d.ellipse(S(x - 2.3 * k, y - 2.6 * k, x + 2.3 * k, y + 2.6 * k), fill=(255, 255, 255, 255), outline=ink, width=max(1, int(0.8 * SS)))
            d.ellipse(S(x - 1.1 * k, y - 1.0 * k, x + 1.1 * k, y + 1.6 * k), fill=ink)
        elif kind == "happy":
            d.arc(S(x - 2 * k, y - 1.2 * k, x + 2 * k, y + 2.6 * k), 200, 340, fill=ink, width=max(1, int(1.3 * SS * k)))
        elif kind == "sleepy":
            yy = y + (0.6 * k if frame == 1 else 0)
            d.line(S(x - 2 * k, yy, x + 2 * k, yy), fill=ink, width=max(1, int(1.3 * SS * k)))
        elif kind == "star":
            pts = []
            for i in range(10):
                a = -math.pi / 2 + i * math.pi / 5
                rr = (2.6 if i % 2 == 0 else 1.1) * k
                pts.append((x + rr * math.cos(a), y + rr * math.sin(a)))
            d.polygon([tuple(S(*p)) for p in pts], fill=(230, 60, 40, 255))
    my = cy + 3.6 * k
    mw = 4.2 * k
    open_more = frame == 2
    if mouth == "smile":
        d.arc(S(cx - mw, my - 3 * k, cx + mw, my + 2 * k), 20, 160, fill=ink, width=max(1, int(1.3 * SS * k)))
    elif mouth == "grin":
        d.chord(S(cx - mw, my - 2.6 * k, cx + mw, my + (3.4 if open_more else 2.6) * k), 0, 180, fill=(255, 255, 255, 255), outline=ink, width=max(1, int(0.9 * SS)))
    elif mouth == "open":
        hh = (2.6 if open_more else 1.8) * k
        d.ellipse(S(cx - 1.9 * k, my - hh, cx + 1.9 * k, my + hh), fill=(150, 30, 30, 255), outline=ink, width=max(1, int(0.8 * SS)))
    elif mouth == "flat":
        d.line(S(cx - mw * 0.8, my + (0.6 * k if open_more else 0), cx + mw * 0.8, my), fill=ink, width=max(1, int(1.3 * SS * k)))
    elif mouth == "sad":
        d.arc(S(cx - mw * 0.9, my + 0.2 * k, cx + mw * 0.9, my + 5 * k), 200, 340, fill=ink, width=max(1, int(1.3 * SS * k)))
        if open_more:
            d.ellipse(S(cx + ex - 0.8 * k, cy + 0.2 * k, cx + ex + 0.8 * k, cy + 2.6 * k), fill=(80, 150, 230, 255))
    elif mouth == "tongue":
        d.arc(S(cx - mw, my - 3 * k, cx + mw, my + 2 * k), 20, 160, fill=ink, width=max(1, int(1.3 * SS * k)))
        ty = my + (2.6 if open_more else 1.8) * k
        d.ellipse(S(cx - 1.5 * k, my + 0.4 * k, cx + 1.5 * k, ty + 0.6 * k), fill=(230, 90, 110, 255))
    if extra == "blush":
        for side in (-1, 1):
            d.ellipse(S(cx + side * 6.4 * k - 1.6 * k, cy + 1.2 * k, cx + side * 6.4 * k + 1.6 * k, cy + 2.8 * k), fill=(240, 110, 110, 140))


def face_frames(n, k=1):
    """Face n (1..36): a distinct combination of eyes and mouth, each colour
    used six times; frames: open eyes, blink, mouth wider, with a small bob."""
    i = n - 1
    eyes = EYES[i // 6]
    mouth = MOUTHS[(i + i // 6) % 6]
    color = FACE_COLORS[(i * 5 + i // 6) % 6]
    extra = "blush" if n % 4 == 0 else None
    frames = []
    for f, bob in ((0, 0), (0, -0.8), (2, 0), (1, 0), (0, 0.0), (2, -0.8)):
        b = big(24, 24)
        d = ImageDraw.Draw(b)
        face_draw(d, 12, 12.4 + bob, 10.5, color, eyes, mouth, f, extra)
        frames.append(down(b, 24 * k, 24 * k))
    return frames


def main():
    os.makedirs(STYLE, exist_ok=True)
    os.makedirs(IMG, exist_ok=True)
    os.makedirs(FP, exist_ok=True)
    save_png(main_window(), STYLE, "MainWindow.png")
    save_png(bar_strip(3), STYLE, "bg.png")
    save_gif([main_icon()], os.path.join(STYLE, "MainIcon.gif"), matte=rgb("#4a70b4"))
    save_png(button_sprite(23, 3, glyph_w), STYLE, "Pausebutton.png")
    save_png(button_sprite(21, 3, glyph_tri(True)), STYLE, "Ahead.png")
    save_png(button_sprite(21, 3, glyph_tri(False)), STYLE, "Next.png")
    save_png(view_type(), STYLE, "ViewType.png")
    save_png(button_sprite(19, 3, glyph_x, box_h=19), STYLE, "Exitbutton.png")
    save_png(button_sprite(19, 3, glyph_min, box_h=19), STYLE, "Minbutton.png")
    save_png(menu_head(), STYLE, "MenuHead.png")
    # twice the pixels, for the style sheet's image-set() and the bar's srcset;
    # the settings icon as a PNG, whose alpha needs no matte
    save_png(main_window(2), STYLE, "MainWindow@2x.png")
    save_png(bar_strip(3, k=2), STYLE, "bg@2x.png")
    save_png(main_icon(2), STYLE, "MainIcon@2x.png")
    save_png(button_sprite(23, 3, glyph_w, k=2), STYLE, "Pausebutton@2x.png")
    save_png(button_sprite(21, 3, glyph_tri(True), k=2), STYLE, "Ahead@2x.png")
    save_png(button_sprite(21, 3, glyph_tri(False), k=2), STYLE, "Next@2x.png")
    save_png(view_type(2), STYLE, "ViewType@2x.png")
    save_png(button_sprite(19, 3, glyph_x, box_h=19, k=2), STYLE, "Exitbutton@2x.png")
    save_png(button_sprite(19, 3, glyph_min, box_h=19, k=2), STYLE, "Minbutton@2x.png")
    save_png(menu_head(2), STYLE, "MenuHead@2x.png")
    save_png(login_bg(2), STYLE, "loginBG@2x.png")
    save_png(login_btn(2), STYLE, "LoginBtn@2x.png")
    save_png(login_bg(), STYLE, "loginBG.png")
    save_gif([login_btn()], os.path.join(STYLE, "LoginBtn.gif"), matte=rgb("#e9f0f9"))
    save_gif([icon16(ic_user)], os.path.join(STYLE, "username.gif"))
    save_gif([icon16(ic_key)], os.path.join(STYLE, "password.gif"))
    save_gif([mini_btns()], os.path.join(STYLE, "MiniBtns.gif"))
    save_gif(progress_frames(), os.path.join(STYLE, "progress.gif"), duration=60, matte=rgb("#efeeee"))
    save_gif(spinner_frames(16, 8, 1.7, 5.6, "#2e4f8f", steps=8), os.path.join(STYLE, "loading.gif"), duration=90)
    save_gif([send_btn()], os.path.join(STYLE, "SendBtn.gif"))
    save_gif([text_frame()], os.path.join(STYLE, "TextFrame.gif"))
    save_gif([photo_frame()], os.path.join(STYLE, "UserPhotoFrame.gif"))
    save_gif([tw_btns()], os.path.join(STYLE, "twbtns.gif"))
    save_gif([user_oper()], os.path.join(STYLE, "UserOper.gif"))
    save_gif([list_group_bg()], os.path.join(STYLE, "ListGroupBG.gif"))
    save_gif([list_group_ec()], os.path.join(STYLE, "ListGroupEC.gif"))
    save_png(combox_btn(), STYLE, "ComboxBtn.png")
    save_gif([Image.new("RGBA", (1, 1), (0, 0, 0, 0))], os.path.join(IMG, "blank.gif"))
    save_gif(spinner_frames(100, 12, 6.0, 30, "#2e4f8f", steps=12, label="请稍候"), os.path.join(IMG, "busy.gif"), duration=80, matte=rgb("#c8c8c8"))
    save_png(head_png(), IMG, "head.png")
    for n in range(1, 37):
        save_gif(face_frames(n), os.path.join(FP, "%d.gif" % n), duration=[700, 200, 400, 150, 500, 300])
    # twice the pixels for the secondary windows: still pictures as PNGs
    # (their alpha needs no matte), the animated ones as GIFs paced as theirs
    save_png(icon16(ic_user, 2), STYLE, "username@2x.png")
    save_png(icon16(ic_key, 2), STYLE, "password@2x.png")
    save_png(mini_btns(2), STYLE, "MiniBtns@2x.png")
    save_png(send_btn(2), STYLE, "SendBtn@2x.png")
    save_png(text_frame(2), STYLE, "TextFrame@2x.png")
    save_png(photo_frame(2), STYLE, "UserPhotoFrame@2x.png")
    save_png(tw_btns(2), STYLE, "twbtns@2x.png")
    save_png(user_oper(2), STYLE, "UserOper@2x.png")
    save_png(list_group_bg(2), STYLE, "ListGroupBG@2x.png")
    save_png(list_group_ec(2), STYLE, "ListGroupEC@2x.png")
    save_png(combox_btn(2), STYLE, "ComboxBtn@2x.png")
    save_png(head_png(2), IMG, "head@2x.png")
    save_gif(progress_frames(2), os.path.join(STYLE, "progress@2x.gif"), duration=60, matte=rgb("#efeeee"))
    save_gif(spinner_frames(16, 8, 1.7, 5.6, "#2e4f8f", steps=8, k=2), os.path.join(STYLE, "loading@2x.gif"), duration=90)
    save_gif(spinner_frames(100, 12, 6.0, 30, "#2e4f8f", steps=12, label="请稍候", k=2), os.path.join(IMG, "busy@2x.gif"), duration=80, matte=rgb("#c8c8c8"))
    for n in range(1, 37):
        save_gif(face_frames(n, 2), os.path.join(FP, "%d@2x.gif" % n), duration=[700, 200, 400, 150, 500, 300])
    print("artwork written to", PAGES)


if __name__ == "__main__":
    main()
