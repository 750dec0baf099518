// The art painter: draws the pet's sheet frames and the icons in figure units
// (ground point at the origin, +x toward the face, y downward), with soft
// shading and one clean outline around each body part group. Runs in a
// browser page; the generator calls window.nappityArt.
(function () {
  "use strict";

  const PALETTES = {
    cat: {
      fur: "#ef9d4f",
      furLight: "#f8b871",
      furDark: "#d9823a",
      far: "#d98a42",
      stripe: "#c26a2a",
      light: "#fde3c4",
      ink: "#4a2c17",
      innerEar: "#f6b9a6",
      nose: "#e07a7a",
      mouth: "#b4474f",
      blush: "rgba(240,120,110,.28)",
      legW: 5.2,
      tailW: 4.6,
      size: 0.84, // the sheet's figure size against the painter's units
    },
    dog: {
      fur: "#f1d1a0",
      furLight: "#fbe6c4",
      furDark: "#dfb27a",
      far: "#d8b07c",
      ear: "#d98a4e",
      earDark: "#a85f2b",
      stripe: null,
      light: "#fff4e6",
      ink: "#3d2614",
      innerEar: "#c4743d",
      nose: "#3d2614",
      mouth: "#b4474f",
      tongue: "#ec8a8f",
      blush: "rgba(235,130,110,.22)",
      legW: 6,
      tailW: 5.2,
      size: 0.86,
    },
  };

  const OUT = 1.25; // outer outline width, figure units
  const INNER = 0.75; // inner line width

  // ---------- small geometry helpers ----------
  const P = (x, y) => ({ x, y });
  const add = (a, b) => P(a.x + b.x, a.y + b.y);
  const lerp = (a, b, t) => P(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
  const polar = (len, ang) => P(Math.cos(ang) * len, Math.sin(ang) * len);
  const rot = (p, a) => P(p.x * Math.cos(a) - p.y * Math.sin(a), p.x * Math.sin(a) + p.y * Math.cos(a));

  function mixHex(a, b, t) {
    const pa = parseInt(a.slice(1), 16), pb = parseInt(b.slice(1), 16);
    const ch = (v, s) => (v >> s) & 255;
    const m = (s) => Math.round(ch(pa, s) + (ch(pb, s) - ch(pa, s)) * t);
    return `rgb(${m(16)},${m(8)},${m(0)})`;
  }
  const lighten = (c, t) => (c.startsWith("#") ? mixHex(c, "#ffffff", t) : c);
  const darken = (c, t) => (c.startsWith("#") ? mixHex(c, "#5a2a08", t) : c);

  // ---------- shapes ----------
  // A shape knows how to trace its path (fill) and how wide its outline is.
  function ell(x, y, rx, ry, r, color, opts = {}) {
    return { kind: "ell", x, y, rx, ry, r: r || 0, color, ...opts };
  }
  // A limb: a thick round-capped stroke through 2-4 points.
  function limb(pts, w, color, opts = {}) {
    return { kind: "limb", pts, w, color, ...opts };
  }
  // A closed smooth blob through points (quadratic midpoints).
  function blob(pts, color, opts = {}) {
    return { kind: "blob", pts, color, ...opts };
  }
  function poly(pts, color, opts = {}) {
    return { kind: "poly", pts, color, ...opts };
  }

  function tracePts(ctx, pts) {
    ctx.moveTo(pts[0].x, pts[0].y);
    if (pts.length === 2) ctx.lineTo(pts[1].x, pts[1].y);
    else if (pts.length === 3) ctx.quadraticCurveTo(pts[1].x, pts[1].y, pts[2].x, pts[2].y);
    else if (pts.length === 4) ctx.bezierCurveTo(pts[1].x, pts[1].y, pts[2].x, pts[2].y, pts[3].x, pts[3].y);
    else {
      for (let i = 1; i < pts.length - 1; i++) {
        const m = lerp(pts[i], pts[i + 1], 0.5);
        ctx.quadraticCurveTo(pts[i].x, pts[i].y, i === pts.length - 2 ? pts[i + 1].x : m.x, i === pts.length - 2 ? pts[i + 1].y : m.y);
      }
    }
  }

  function tracePath(ctx, s) {
    ctx.beginPath();
    if (s.kind === "ell") {
      ctx.ellipse(s.x, s.y, s.rx, s.ry, s.r, 0, Math.PI * 2);
    } else if (s.kind === "blob") {
      const n = s.pts.length;
      const m0 = lerp(s.pts[n - 1], s.pts[0], 0.5);
      ctx.moveTo(m0.x, m0.y);
      for (let i = 0; i < n; i++) {
        const p = s.pts[i], m = lerp(p, s.pts[(i + 1) % n], 0.5);
        ctx.quadraticCurveTo(p.x, p.y, m.x, m.y);
      }
      ctx.closePath();
    } else if (s.kind === "poly") {
      // Rounded corners: each corner is a quadratic through the vertex.
      const n = s.pts.length, k = s.round ?? 0.28;
      const start = lerp(s.pts[0], s.pts[1], k);
      ctx.moveTo(start.x, start.y);
      for (let i = 1; i <= n; i++) {
        const p = s.pts[i % n], prev = s.pts[i - 1], next = s.pts[(i + 1) % n];
        const a = lerp(p, prev, k), b = lerp(p, next, k);
        ctx.lineTo(a.x, a.y);
        ctx.quadraticCurveTo(p.x, p.y, b.x, b.y);
      }
      ctx.closePath();
    } else if (s.kind === "limb") {
      tracePts(ctx, s.pts);
    }
  }

  function boundsOf(s) {
    if (s.kind === "ell") {
      const r = Math.max(s.rx, s.ry);
      return [s.x - r, s.y - r, s.x + r, s.y + r];
    }
    const xs = s.pts.map((p) => p.x), ys = s.pts.map((p) => p.y);
    const pad = s.kind === "limb" ? s.w / 2 : 0;
    return [Math.min(...xs) - pad, Math.min(...ys) - pad, Math.max(...xs) + pad, Math.max(...ys) + pad];
  }

  function fillShape(ctx, s) {
    tracePath(ctx, s);
    if (s.kind === "limb") {
      ctx.lineCap = s.cap || "round";
      ctx.lineJoin = "round";
      ctx.lineWidth = s.w;
      ctx.strokeStyle = s.color;
      ctx.stroke();
      return;
    }
    if (s.flat) {
      ctx.fillStyle = s.color;
    } else {
      // Soft rounded shading: lit from the upper left, darker toward the lower rim.
      const [x0, y0, x1, y1] = boundsOf(s);
      const cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
      const r = Math.max(x1 - x0, y1 - y0) * 0.62;
      const g = ctx.createRadialGradient(cx - r * 0.22, cy - r * 0.32, r * 0.05, cx, cy, r * 1.05);
      g.addColorStop(0, lighten(s.color, 0.2));
      g.addColorStop(0.55, s.color);
      g.addColorStop(1, darken(s.color, 0.16));
      ctx.fillStyle = g;
    }
    ctx.fill();
  }

  function outlineShape(ctx, s, ink) {
    if (s.noOutline) return;
    tracePath(ctx, s);
    ctx.lineCap = s.kind === "limb" ? s.cap || "round" : "round";
    ctx.lineJoin = "round";
    ctx.strokeStyle = ink;
    if (s.kind === "limb") {
      ctx.lineWidth = s.w + OUT * 2;
      ctx.stroke();
    } else {
      ctx.lineWidth = OUT * 2;
      ctx.stroke();
      ctx.fillStyle = ink;
      ctx.fill();
    }
  }

  // ---------- layers ----------
  // A group of shapes gets one outline around its union, fills on top, then
  // details and a soft top-light / bottom-shade clipped to the group.
  class Stage {
    constructor(ctx, scale) {
      this.ctx = ctx;
      this.scale = scale;
      const c = ctx.canvas;
      this.w = c.width;
      this.h = c.height;
      this.transform = ctx.getTransform();
    }
    scratch() {
      const c = new OffscreenCanvas(this.w, this.h);
      const x = c.getContext("2d");
      x.setTransform(this.transform);
      return [c, x];
    }
    group(shapes, ink, opts = {}) {
      const [oc, o] = this.scratch();
      const [fc, f] = this.scratch();
      for (const s of shapes) outlineShape(o, s, ink);
      for (const s of shapes) fillShape(f, s);
      f.globalCompositeOperation = "source-atop";
      if (opts.details) opts.details(f);
      if (opts.shade !== false) {
        const [y0, y1] = opts.shadeRange || [-60, 2];
        const g = f.createLinearGradient(0, y0, 0, y1);
        g.addColorStop(0, "rgba(255,246,230,.16)");
        g.addColorStop(0.45, "rgba(255,246,230,0)");
        g.addColorStop(1, "rgba(110,45,5,.22)");
        f.fillStyle = g;
        f.fillRect(-400, -400, 800, 800);
      }
      f.globalCompositeOperation = "source-over";
      if (opts.after) opts.after(f);
      this.ctx.save();
      this.ctx.setTransform(1, 0, 0, 1, 0, 0);
      this.ctx.drawImage(oc, 0, 0);
      this.ctx.drawImage(fc, 0, 0);
      this.ctx.restore();
    }
  }

  // ---------- detail strokes ----------
  function stroke(ctx, pts, w, color, cap = "round") {
    ctx.beginPath();
    tracePts(ctx, pts);
    ctx.lineWidth = w;
    ctx.lineCap = cap;
    ctx.lineJoin = "round";
    ctx.strokeStyle = color;
    ctx.stroke();
  }
  function dot(ctx, x, y, rx, ry, color, r = 0) {
    ctx.beginPath();
    ctx.ellipse(x, y, rx, ry, r, 0, Math.PI * 2);
    ctx.fillStyle = color;
    ctx.fill();
  }
  // Point and normal along a limb's path at t.
  function along(pts, t) {
    if (pts.length === 2) {
      const d = P(pts[1].x - pts[0].x, pts[1].y - pts[0].y);
      return [lerp(pts[0], pts[1], t), d];
    }
    if (pts.length === 3) {
      const [a, b, c] = pts, u = 1 - t;
      const p = P(u * u * a.x + 2 * u * t * b.x + t * t * c.x, u * u * a.y + 2 * u * t * b.y + t * t * c.y);
      const d = P(2 * u * (b.x - a.x) + 2 * t * (c.x - b.x), 2 * u * (b.y - a.y) + 2 * t * (c.y - b.y));
      return [p, d];
    }
    const [a, b, c, e] = pts, u = 1 - t;
    const p = P(
      u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * e.x,
      u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * e.y,
    );
    const d = P(
      3 * u * u * (b.x - a.x) + 6 * u * t * (c.x - b.x) + 3 * t * t * (e.x - c.x),
      3 * u * u * (b.y - a.y) + 6 * u * t * (c.y - b.y) + 3 * t * t * (e.y - c.y),
    );
    return [p, d];
  }
  // Tabby bands across a limb or tail.
  function bands(ctx, pts, w, ts, color, width = 1.6) {
    for (const t of ts) {
      const [p, d] = along(pts, t);
      const len = Math.hypot(d.x, d.y) || 1;
      const n = P(-d.y / len, d.x / len);
      const a = add(p, P(n.x * w * 0.7, n.y * w * 0.7)), b = add(p, P(-n.x * w * 0.7, -n.y * w * 0.7));
      const m = add(p, P(d.x / len * 0.8, d.y / len * 0.8));
      stroke(ctx, [a, m, b], width, color);
    }
  }

  // ---------- heads ----------
  // Head in its own frame: centre at origin, facing right in a three-quarter view.
  function catHead(st, pal, cx, cy, r, look, mouth) {
    const T = (p) => add(P(cx, cy), rot(p, r));
    const tp = (pts) => pts.map((p) => T(P(p[0], p[1])));
    const shapes = [
      poly(tp([[-10.5, -3], [-10.2, -18], [-1.5, -9.5]]), pal.fur, { round: 0.22 }),
      poly(tp([[1.5, -10], [9.8, -18.6], [12.2, -3]]), pal.fur, { round: 0.22 }),
      ell(cx + rot(P(-9.5, 4), r).x, cy + rot(P(-9.5, 4), r).y, 4.2, 3.6, r + 0.5, pal.fur),
      ell(cx + rot(P(11, 4), r).x, cy + rot(P(11, 4), r).y, 4.2, 3.6, r - 0.5, pal.fur),
      ell(cx, cy, 12.6, 10.6, r, pal.fur),
    ];
    st.group(shapes, pal.ink, {
      shadeRange: [cy - 18, cy + 12],
      details(f) {
        f.save();
        f.translate(cx, cy);
        f.rotate(r);
        // Inner ears.
        f.beginPath();
        f.moveTo(-8.8, -6); f.quadraticCurveTo(-9.4, -12, -9.1, -15.6); f.quadraticCurveTo(-6, -11.5, -3.2, -9.2); f.closePath();
        f.fillStyle = pal.innerEar; f.fill();
        f.beginPath();
        f.moveTo(3.6, -10.2); f.quadraticCurveTo(7, -13.8, 9.2, -16.2); f.quadraticCurveTo(10.4, -10, 10.6, -6.5); f.closePath();
        f.fill();
        // Forehead stripes.
        stroke(f, [P(-2.4, -10.4), P(-1.6, -8), P(-1.2, -5.6)], 1.7, pal.stripe);
        stroke(f, [P(2, -10.8), P(2.2, -8.4), P(2.2, -6.2)], 1.7, pal.stripe);
        stroke(f, [P(6.2, -10.2), P(5.8, -8), P(5.1, -5.8)], 1.7, pal.stripe);
        // Cheek stripes.
        stroke(f, [P(-12.6, 0.5), P(-10, 1.2), P(-8.2, 0.4)], 1.4, pal.stripe);
        stroke(f, [P(-12.4, 3.4), P(-10.2, 3.8), P(-8.8, 3.2)], 1.4, pal.stripe);
        // Muzzle and chin.
        dot(f, 3.4, 4.8, 4.4, 3.4, pal.light);
        dot(f, 8.2, 4.6, 4.2, 3.3, pal.light);
        dot(f, 5.6, 7.4, 4.4, 2.6, pal.light);
        dot(f, 5.6, -1, 2.4, 3.2, "rgba(253,227,196,.35)");
        f.restore();
      },
      after(f) {
        f.save();
        f.translate(cx, cy);
        f.rotate(r);
        eyes(f, pal, [P(-2.6, -1), P(7.2, -1.2)], look, [0.85, 1]);
        dot(f, -6.5, 3.8, 2.6, 1.5, pal.blush);
        dot(f, 11.4, 3.6, 2, 1.3, pal.blush);
        // Nose: a small rounded triangle.
        f.beginPath();
        f.moveTo(4.1, 2.2); f.quadraticCurveTo(5.6, 1.6, 7.1, 2.1); f.quadraticCurveTo(6.9, 3.4, 5.6, 4.1); f.quadraticCurveTo(4.3, 3.4, 4.1, 2.2); f.closePath();
        f.fillStyle = pal.nose; f.fill();
        f.lineWidth = 0.5; f.strokeStyle = pal.ink; f.stroke();
        muzzleMouth(f, pal, P(5.6, 4.2), mouth, 2.2);
        // Whiskers.
        f.globalAlpha = 0.55;
        stroke(f, [P(10.5, 4), P(14, 2.8), P(17, 2.6)], 0.55, pal.ink);
        stroke(f, [P(10.5, 5.6), P(14, 5.6), P(16.8, 6.6)], 0.55, pal.ink);
        stroke(f, [P(-1.4, 4.6), P(-4.5, 4.2), P(-7, 4.8)], 0.5, pal.ink);
        f.globalAlpha = 1;
        f.restore();
      },
    });
  }

  function dogHead(st, pal, cx, cy, r, look, mouth) {
    const T = (x, y) => add(P(cx, cy), rot(P(x, y), r));
    // Far ear peeks out behind the head.
    st.group([blob([T(4, -9), T(10, -11.5), T(14.5, -6), T(13.5, 1), T(10.5, 1.5), T(9, -4)], pal.earDark)], pal.ink, {
      shadeRange: [cy - 12, cy + 4],
    });
    const shapes = [
      ell(cx + rot(P(0, -0.5), r).x, cy + rot(P(0, -0.5), r).y, 12.4, 11.2, r, pal.fur),
      ell(cx + rot(P(8.6, 4.6), r).x, cy + rot(P(8.6, 4.6), r).y, 7.4, 5.6, r - 0.08, pal.light),
      ell(cx + rot(P(-2, 6.2), r).x, cy + rot(P(-2, 6.2), r).y, 7.6, 4.6, r, pal.fur),
    ];
    st.group(shapes, pal.ink, {
      shadeRange: [cy - 14, cy + 12],
      details(f) {
        f.save();
        f.translate(cx, cy);
        f.rotate(r);
        dot(f, 8.4, 6.5, 5.6, 3.2, pal.light);
        dot(f, 1.5, -8.6, 4.6, 2.4, "rgba(255,244,230,.45)");
        f.restore();
      },
      after(f) {
        f.save();
        f.translate(cx, cy);
        f.rotate(r);
        eyes(f, pal, [P(-1.6, -2.2), P(6.6, -2.6)], look, [0.88, 1]);
        dot(f, -4.5, 3.4, 2.6, 1.5, pal.blush);
        // Brows.
        dot(f, -2, -6.8, 1.6, 0.9, pal.light, -0.2);
        dot(f, 6.4, -7.2, 1.6, 0.9, pal.light, 0.2);
        // Nose with a shine.
        f.beginPath();
        f.ellipse(13.2, 2.2, 2.8, 2.1, 0.15, 0, Math.PI * 2);
        f.fillStyle = pal.nose; f.fill();
        dot(f, 12.6, 1.3, 0.9, 0.5, "rgba(255,255,255,.7)");
        muzzleMouth(f, pal, P(12.2, 4.4), mouth, 2.4, true);
        f.restore();
      },
    });
    // Near ear hangs over the back of the head.
    const ear = [T(-3.2, -10.4), T(-9.8, -10.6), T(-14.4, -3), T(-13.6, 6.8), T(-9.6, 9), T(-7.4, 4), T(-5.8, -4.2)];
    st.group([blob(ear, pal.ear)], pal.ink, {
      shadeRange: [cy - 12, cy + 10],
      details(f) {
        stroke(f, [T(-7, -7), T(-10.6, -1), T(-10.4, 6)], 1.1, "rgba(168,95,43,.55)");
      },
    });
  }

  function eyes(f, pal, at, look, sizes) {
    at.forEach((c, i) => {
      const k = sizes[i];
      if (look === "closed") {
        f.beginPath();
        f.arc(c.x, c.y - 0.6, 2.3 * k, 0.15 * Math.PI, 0.85 * Math.PI);
        f.lineWidth = 1.1; f.lineCap = "round"; f.strokeStyle = pal.ink; f.stroke();
      } else if (look === "happy") {
        f.beginPath();
        f.arc(c.x, c.y + 1.6, 2.3 * k, 1.15 * Math.PI, 1.85 * Math.PI);
        f.lineWidth = 1.1; f.lineCap = "round"; f.strokeStyle = pal.ink; f.stroke();
      } else if (look === "half") {
        dot(f, c.x, c.y + 0.5, 2.1 * k, 1.2, pal.ink);
        stroke(f, [P(c.x - 2.5 * k, c.y - 0.4), P(c.x + 2.5 * k, c.y - 0.6)], 0.8, pal.ink);
      } else {
        dot(f, c.x, c.y, 2.2 * k, 2.8, pal.ink);
        dot(f, c.x + 0.75, c.y - 1.1, 0.85, 0.85, "#ffffff");
        dot(f, c.x - 0.6, c.y + 1, 0.4, 0.4, "rgba(255,255,255,.8)");
      }
    });
  }

  function muzzleMouth(f, pal, m, open, w, dog) {
    if (open) {
      f.beginPath();
      f.ellipse(m.x, m.y + 2.6, 2.3, 2.5, 0, 0, Math.PI * 2);
      f.fillStyle = pal.mouth; f.fill();
      f.lineWidth = 0.6; f.strokeStyle = pal.ink; f.stroke();
      dot(f, m.x, m.y + 3.6, 1.5, 1.1, dog ? pal.tongue : "#e88a8f");
      return;
    }
    stroke(f, [P(m.x, m.y - 0.4), P(m.x, m.y + 0.6)], 0.6, pal.ink);
    f.beginPath();
    f.moveTo(m.x - w, m.y + 0.2);
    f.quadraticCurveTo(m.x - w / 2, m.y + 2.2, m.x, m.y + 0.6);
    f.quadraticCurveTo(m.x + w / 2, m.y + 2.2, m.x + w, m.y + 0.2);
    f.lineWidth = 0.7; f.lineCap = "round"; f.strokeStyle = pal.ink; f.stroke();
    if (dog && open === false) {
      /* closed mouth only */
    }
  }

  function head(st, sp, pal, x, y, r, look, mouth) {
    if (sp === "cat") catHead(st, pal, x, y, r, look, mouth);
    else dogHead(st, pal, x, y, r, look, mouth);
  }

  // ---------- bodies ----------
  // A foot: a small rounded pad at the end of a leg, pointing along it.
  function legShapes(pts, w, color, footDir = 1) {
    const end = pts[pts.length - 1];
    return [limb(pts, w, color), ell(end.x + footDir * 1.2, end.y - w * 0.28, w * 0.66, w * 0.42, 0, color, { flat: true })];
  }

  // Standing-family figure: hips H and shoulders S carry the torso; legs are
  // lists of points from joint to paw; tail is 3-4 points from the rump.
  function quad(st, sp, pal, o) {
    const lw = pal.legW * (o.legScale || 1);
    const far = [];
    for (const l of [o.legs.farFront, o.legs.farHind]) if (l) far.push(...legShapes(l, lw, pal.far));
    if (far.length) st.group(far, pal.ink, { shadeRange: [-20, 2] });
    const H = o.H, S = o.S;
    const ang = Math.atan2(S.y - H.y, S.x - H.x);
    const mid = lerp(H, S, 0.5);
    const len = Math.hypot(S.x - H.x, S.y - H.y);
    const body = [];
    const tailW = pal.tailW * (o.tailScale || 1);
    if (o.tail && !o.tailFront) body.push(limb(o.tail, tailW, pal.fur));
    const dogK = sp === "dog" ? 1.08 : 1;
    body.push(ell(H.x, H.y, 8.6 * dogK, 8.8 * dogK, ang, pal.fur));
    body.push(ell(mid.x, mid.y, len / 2 + 5, 7.6 * dogK, ang, pal.fur));
    body.push(ell(S.x, S.y + 0.4, 8.2 * dogK, 9.2 * dogK, ang - 0.2, pal.fur));
    for (const l of [o.legs.nearHind, o.legs.nearFront]) if (l) body.push(...legShapes(l, lw, pal.fur));
    if (o.tail && o.tailFront) body.push(limb(o.tail, tailW, pal.fur));
    st.group(body, pal.ink, {
      shadeRange: [Math.min(H.y, S.y) - 10, 2],
      details(f) {
        // Belly and chest in the light colour.
        const bn = rot(P(0, 6.5 * dogK), ang);
        dot(f, mid.x + bn.x, mid.y + bn.y, len / 2 + 2, 3.6, pal.light, ang);
        const cn = rot(P(4.5, 3.5), ang);
        dot(f, S.x + cn.x, S.y + cn.y, 4.6, 6.4, pal.light, ang - 0.4);
        if (sp === "cat") {
          // Tabby stripes across the back.
          const nrm = rot(P(0, 1), ang), dir = rot(P(1, 0), ang);
          for (const t of [0.05, 0.3, 0.55, 0.8]) {
            const p = lerp(add(H, P(-dir.x * 3, -dir.y * 3)), S, t);
            const top = add(p, P(-nrm.x * 9, -nrm.y * 9));
            const bot = add(p, P(nrm.x * 1.5 - dir.x * 1.5, nrm.y * 1.5 - dir.y * 1.5));
            stroke(f, [top, lerp(top, bot, 0.5), bot], 2.2, pal.stripe);
          }
          const h = add(H, rot(P(-4, -2), ang));
          stroke(f, [add(h, P(-2, -5)), add(h, P(1, -1)), add(h, P(-1, 4))], 2, pal.stripe);
          if (o.tail) bands(f, o.tail, tailW, [0.45, 0.65, 0.85], pal.stripe, 1.8);
          for (const l of [o.legs.nearHind, o.legs.nearFront]) if (l) bands(f, l, lw, [0.55, 0.75], pal.stripe, 1.3);
        } else {
          // A darker saddle along the puppy's back.
          const nrm = rot(P(0, -1), ang);
          dot(f, mid.x + nrm.x * 6, mid.y + nrm.y * 6, len / 2 + 2, 3.4, "rgba(217,160,100,.45)", ang);
          if (o.tail) bands(f, o.tail, tailW, [0.92], "rgba(217,138,78,.6)", tailW * 0.6);
        }
        // Paws: light toes.
        for (const l of [o.legs.nearHind, o.legs.nearFront]) {
          if (!l) continue;
          const e = l[l.length - 1];
          dot(f, e.x + 1.2, e.y - lw * 0.25, lw * 0.55, lw * 0.3, sp === "cat" ? "rgba(253,227,196,.65)" : pal.light);
        }
      },
      after(f) {
        // A soft crease where the near hind leg meets the haunch.
        if (o.legs.nearHind && o.crease !== false) {
          const a = add(H, rot(P(-5, 5), ang)), b = add(H, rot(P(3, 7), ang));
          f.globalAlpha = 0.5;
          stroke(f, [a, add(lerp(a, b, 0.5), P(0, 1.6)), b], INNER, pal.ink);
          f.globalAlpha = 1;
        }
      },
    });
    if (o.head) head(st, sp, pal, o.head.x, o.head.y, o.head.r || 0, o.head.look, o.head.mouth);
  }

  // ---------- poses ----------
  // Each returns nothing; draws one frame around the ground point.
  const POSES = {};

  // Leg helper: a three-point leg from a joint, knee offset and paw.
  const leg = (j, k, p) => [j, k, p];

  POSES.walk = (st, sp, pal, i) => {
    const ph = (i / 6) * Math.PI * 2;
    const dogK = sp === "dog";
    const hipX = dogK ? -9 : -10, shX = dogK ? 8 : 10;
    const legLen = dogK ? 15 : 16;
    const bob = Math.abs(Math.sin(ph)) * 0.9;
    const by = -legLen - 4 + bob;
    const foot = (x, a) => {
      const s = Math.sin(a), c = Math.cos(a);
      return P(x + s * 6.5, -Math.max(0, c) * 3.4);
    };
    const mk = (x, a, j, knee) => {
      const p = foot(x, a);
      const jj = P(x + j, by + 3);
      const kk = P((jj.x + p.x) / 2 + knee, (jj.y + p.y) / 2);
      return leg(jj, kk, p);
    };
    // How far the tail leans back in each step (1 = full curve, 0 = upright).
    const lean = (dogK ? [0.6, -0.3, 0.6, 0.6, 0.6, 0.6] : [1, 1, 0.7, 0.75, 0.65, -0.5])[i];
    // The narrowest step carries the head a little lower and closer.
    const tuck = !dogK && i === 5 ? 2.6 : 0;
    const tail = dogK
      ? [P(hipX - 6, by - 2), P(hipX - 6 - 7 * lean, by - 6), P(hipX - 4 - 7 * lean, by - 14)]
      : [P(hipX - 6, by - 1), P(hipX - 7 - 8 * lean, by - 6), P(hipX - 6 - 7 * lean, by - 19), P(hipX - 2 - 6 * lean, by - 24)];
    quad(st, sp, pal, {
      H: P(hipX, by),
      S: P(shX, by - 1),
      tail,
      legs: {
        farHind: mk(hipX - 1, ph + Math.PI, 0, -1.5),
        farFront: mk(shX + 1, ph, 0, 1),
        nearHind: mk(hipX + 1, ph, 0, -1.5),
        nearFront: mk(shX, ph + Math.PI, 0, 1),
      },
      head: { x: shX + (dogK ? 10 : 9) - tuck, y: by - (dogK ? 11 : 12) + bob * 0.5 + tuck / 2, r: 0, look: "open" },
    });
  };

  POSES.run = (st, sp, pal, i) => {
    const dogK = sp === "dog";
    // A four-step gallop: stretched out in flight, reaching to land,
    // gathered under the body, pushing off.
    const F = [
      { hip: P(-15, -15), sh: P(13, -16), hr: 0.05, head: P(26, -19),
        nf: [P(24, -8), P(34, -3)], ff: [P(22, -6), P(31, 0)], nh: [P(-24, -8), P(-33, -4)], fh: [P(-22, -6), P(-30, 0)] },
      { hip: P(-12, -19), sh: P(12, -18), hr: 0.12, head: P(24, -25),
        nf: [P(18, -8), P(17, 0)], ff: [P(21, -9), P(23, -2)], nh: [P(-20, -11), P(-26, -7)], fh: [P(-18, -10), P(-23, -5)] },
      { hip: P(-9, -17), sh: P(10, -17), hr: 0.2, head: P(22, -21),
        nf: [P(8, -7), P(1, -1)], ff: [P(12, -7), P(5, 0)], nh: [P(-2, -9), P(4, -3)], fh: [P(-5, -8), P(1, -1)] },
      { hip: P(-13, -17), sh: P(12, -21), hr: 0.0, head: P(25, -27),
        nf: [P(22, -16), P(30, -14)], ff: [P(20, -13), P(28, -10)], nh: [P(-20, -8), P(-22, 0)], fh: [P(-16, -9), P(-17, -1)] },
    ][i];
    const hip = F.hip, sh = F.sh;
    const tail = dogK
      ? [add(hip, P(-6, -2)), add(hip, P(-11, -5)), add(hip, P(-13, -11))]
      : [add(hip, P(-6, -1)), add(hip, P(-13, -3)), add(hip, P(-18, -6 - i)), add(hip, P(-21, -11 - i * 0.5))];
    quad(st, sp, pal, {
      H: hip,
      S: sh,
      tail,
      legs: {
        farHind: [add(hip, P(-1, 4)), F.fh[0], F.fh[1]],
        farFront: [add(sh, P(1, 4)), F.ff[0], F.ff[1]],
        nearHind: [add(hip, P(1, 4)), F.nh[0], F.nh[1]],
        nearFront: [add(sh, P(0, 4)), F.nf[0], F.nf[1]],
      },
      head: { x: F.head.x - (dogK ? 1 : 0), y: F.head.y + (dogK ? -2 : 2.6), r: F.hr, look: "open" },
    });
  };

  // Sitting family: haunch behind, upright chest, forelegs straight down.
  function sitter(st, sp, pal, o) {
    const dogK = sp === "dog";
    const lw = pal.legW;
    const hx = dogK ? -7 : -8;
    const farLegs = [...legShapes(o.farFore || [P(7, -20), P(7.5, -10), P(8, 0)], lw, pal.far)];
    st.group(farLegs, pal.ink, { shadeRange: [-24, 2] });
    const tail = o.tail || (dogK
      ? [P(hx - 9, -5), P(hx - 15, -4), P(hx - 18, -9)]
      : [P(hx - 6, -3), P(hx - 14, -1), P(hx - 22, -3), P(hx - 23, -10)]);
    const shapes = [limb(tail, pal.tailW, pal.fur)];
    shapes.push(ell(hx, -12, 11, 12, 0, pal.fur));
    shapes.push(ell(hx + 8, -22, 9.5, 14, -0.38, pal.fur));
    shapes.push(...legShapes([P(hx + 2, -4), P(hx + 8, -2), P(hx + 12, 0)], lw, pal.fur));
    if (o.nearFore) shapes.push(...legShapes(o.nearFore, lw, pal.fur));
    if (o.extra) shapes.push(...o.extra);
    st.group(shapes, pal.ink, {
      shadeRange: [-40, 2],
      details(f) {
        dot(f, hx + 12, -22, 4.6, 9, pal.light, -0.35);
        if (!dogK) {
          for (const [x, y, a] of [[hx - 6, -19, 0.2], [hx - 9, -13, 0.5], [hx - 2, -22, -0.1]]) {
            stroke(f, [P(x - 3, y - 4), P(x, y), P(x - 2 + a * 2, y + 5)], 2, pal.stripe);
          }
          bands(f, tail, pal.tailW, [0.4, 0.62, 0.82], pal.stripe, 1.8);
          if (o.nearFore) bands(f, o.nearFore, lw, [0.35, 0.6], pal.stripe, 1.3);
        } else {
          dot(f, hx - 2, -18, 6, 4, "rgba(217,160,100,.4)", -0.6);
        }
        if (o.nearFore) {
          const e = o.nearFore[o.nearFore.length - 1];
          dot(f, e.x + 1.2, e.y - lw * 0.25, lw * 0.55, lw * 0.3, dogK ? pal.light : "rgba(253,227,196,.65)");
        }
        dot(f, hx + 12, -2, lw * 0.55, lw * 0.3, dogK ? pal.light : "rgba(253,227,196,.65)");
      },
      after(f) {
        f.globalAlpha = 0.55;
        stroke(f, [P(hx - 4, -8), P(hx + 1, -15), P(hx + 7, -10)], INNER, pal.ink);
        f.globalAlpha = 1;
      },
    });
    if (o.front) o.front();
    if (o.head) head(st, sp, pal, o.head.x, o.head.y, o.head.r || 0, o.head.look, o.head.mouth);
    if (o.overHead) o.overHead();
  }

  POSES.paw = (st, sp, pal, i) => {
    const dogK = sp === "dog";
    const hy = dogK ? -42 : -44;
    const k = pal.size;
    const reach = dogK ? P(36 / k, -14.7 / k) : P(38 / k, -6.4 / k);
    if (i === 0) {
      sitter(st, sp, pal, { nearFore: [P(9, -20), P(10, -10), P(10, 0)], head: { x: 8, y: hy, r: 0, look: "open" } });
    } else if (i === 1) {
      sitter(st, sp, pal, {
        nearFore: [P(9, -22), P(17, -26), P(19, -34)],
        head: { x: 7, y: hy, r: -0.06, look: "open" },
      });
    } else {
      // Paw tip at the reach point: the hook that holds the pointer.
      // The pad's front edge (outline included) is the paw tip.
      const tip = P(reach.x - 5.4, reach.y);
      sitter(st, sp, pal, {
        nearFore: [P(9, -22), P((9 + tip.x) / 2, (-24 + tip.y) / 2 - 2), tip],
        extra: [],
        head: { x: 9, y: hy + 1, r: -0.08, look: "open" },
        front: () =>
          st.group([ell(tip.x + 0.8, tip.y, 3.4, 2.8, 0, pal.fur)], pal.ink, {
            shade: false,
            after(f) {
              dot(f, tip.x + 1.4, tip.y + 0.8, 1.7, 1.2, pal.innerEar);
              stroke(f, [P(tip.x + 3.6, tip.y - 1.6), P(tip.x + 5, tip.y - 0.6), P(tip.x + 4.6, tip.y + 1)], 0.8, pal.ink);
            },
          }),
      });
    }
  };

  POSES.sleep = (st, sp, pal, i) => {
    const dogK = sp === "dog";
    const b = i === 1 ? 1.05 : 1;
    const ry = (dogK ? 11.5 : 12.4) * b;
    const rx = (dogK ? 22 : 23) * (i === 1 ? 1.02 : 1);
    const cy = -ry - 0.2;
    const tail = dogK
      ? [P(-rx + 3, cy + 6), P(-rx - 2, cy + 2), P(-rx - 1, cy - 5)]
      : [P(-rx + 4, cy + 6), P(-6, -1.5), P(12, -1.8), P(rx + 2, cy + 8)];
    const shapes = [
      ell(0, cy, rx, ry, 0, pal.fur),
      ell(-rx * 0.45, cy - 2, rx * 0.55, ry * 0.95, -0.2, pal.fur),
      limb(tail, pal.tailW, pal.fur),
      ...legShapes([P(rx * 0.4, cy + 5), P(rx * 0.6, cy + 8), P(rx * 0.76, -1.8)], pal.legW, pal.fur),
    ];
    st.group(shapes, pal.ink, {
      shadeRange: [cy - ry, 2],
      details(f) {
        if (!dogK) {
          for (const x of [-14, -7, 0]) stroke(f, [P(x - 2, cy - ry), P(x + 0.5, cy - ry + 5), P(x + 1, cy - ry + 8)], 2.2, pal.stripe);
          bands(f, tail, pal.tailW, [0.55, 0.75, 0.92], pal.stripe, 1.7);
        } else {
          dot(f, -3, cy - ry + 3, rx * 0.7, 3.2, "rgba(217,160,100,.42)");
        }
      },
    });
    head(st, sp, pal, rx * 0.5, cy + (dogK ? 1 : 0.5), 0.28, "closed", false);
  };

  POSES.belly = (st, sp, pal, i) => {
    const dogK = sp === "dog";
    const g = i === 0 ? -3 : 3;
    const by = dogK ? -9 : -9.3;
    // On its back: far legs first, paws up and pedalling.
    st.group([
      ...legShapes([P(-6, by - 5), P(-9 + g / 2, by - 11), P(-5 - g, by - 13)], pal.legW, pal.far, 0),
      ...legShapes([P(9, by - 5), P(12 - g / 2, by - 11), P(10 + g, by - 13)], pal.legW, pal.far, 0),
    ], pal.ink, { shadeRange: [by - 22, 0] });
    const tail = dogK ? [P(-21, by + 2), P(-27, by + 3 + g * 0.4), P(-31, by - 2 + g)] : [P(-20, by + 3), P(-27, by + 5), P(-34, by + 2 + g), P(-37, by - 3 + g)];
    const shapes = [
      limb(tail, pal.tailW, pal.fur),
      ell(0, by, 21, 9.2, 0.03, pal.fur),
      ...legShapes([P(-12, by - 4), P(-16 - g / 2, by - 9), P(-13 + g, by - 14)], pal.legW, pal.fur, 0),
      ...legShapes([P(13, by - 4), P(17 + g / 2, by - 10), P(15 - g, by - 14.5)], pal.legW, pal.fur, 0),
    ];
    st.group(shapes, pal.ink, {
      shadeRange: [by - 20, 0],
      details(f) {
        dot(f, 1, by - 3.5, 16, 5, pal.light, 0.03);
        if (!dogK) {
          for (const x of [-10, -3, 4]) stroke(f, [P(x - 1, by + 10), P(x + 0.5, by + 6.5), P(x + 1, by + 4)], 2, pal.stripe);
          bands(f, tail, pal.tailW, [0.45, 0.7, 0.9], pal.stripe, 1.7);
        }
        for (const [x, y] of [[-13 + g, by - 14], [15 - g, by - 14.5]]) dot(f, x, y - 1.5, pal.legW * 0.45, pal.legW * 0.3, pal.light);
      },
    });
    // The head lies tipped back at the front, ears toward the floor ahead.
    head(st, sp, pal, dogK ? 25 : 26, dogK ? by - 4.5 : by - 4, dogK ? 1.25 : 1.75, "happy", i === 1);
  };

  POSES.eat = (st, sp, pal, i) => {
    const dogK = sp === "dog";
    const bob = i === 0 ? 0 : 2;
    // Crouched low over the food, head down and forward.
    const hip = P(-13, -14), sh = P(8, -12);
    quad(st, sp, pal, {
      H: hip,
      S: sh,
      tail: dogK ? [P(-20, -16), P(-26, -20 + bob / 2), P(-24 - bob, -26)] : [P(-20, -12), P(-30, -6), P(-40, -4), P(-44, -9)],
      legs: {
        farHind: [P(-12, -10), P(-8, -6), P(-6, 0)],
        farFront: [P(9, -8), P(12, -4), P(13, 0)],
        nearHind: [P(-14, -9), P(-19, -4), P(-10, 0)],
        nearFront: [P(7, -7), P(10, -3), P(10, 0)],
      },
      head: { x: dogK ? 20 : 21, y: -9 + bob, r: 0.45, look: "closed" },
      crease: false,
    });
  };

  POSES.loaf = (st, sp, pal) => {
    const dogK = sp === "dog";
    if (!dogK) {
      const shapes = [
        limb([P(-16, -3), P(-8, 0.2), P(6, -0.2), P(14, -3)], pal.tailW, pal.fur),
        ell(-4, -12, 20, 12, 0, pal.fur),
        ell(8, -9, 8, 9, 0, pal.fur),
        ell(14, -2.4, 4, 2.4, 0, pal.fur),
      ];
      st.group(shapes, pal.ink, {
        shadeRange: [-25, 0],
        details(f) {
          for (const x of [-14, -7, 0, 6]) stroke(f, [P(x - 2, -25), P(x + 0.5, -20), P(x + 1, -16)], 2.2, pal.stripe);
          dot(f, 12, -11, 4, 5, pal.light);
          dot(f, 14.5, -2.2, 2.6, 1.4, "rgba(253,227,196,.8)");
        },
      });
      head(st, sp, pal, 15, -18.4, 0, "open", false);
    } else {
      // The puppy lies flat with its forelegs stretched out and its chin low.
      st.group([...legShapes([P(8, -4), P(18, -3), P(30, -2.2)], pal.legW, pal.far)], pal.ink, { shadeRange: [-10, 0] });
      const shapes = [
        limb([P(-22, -8), P(-28, -8), P(-34, -4)], pal.tailW, pal.fur),
        ell(-4, -9.5, 22, 9.5, 0, pal.fur),
        ell(-16, -9, 9, 9, 0, pal.fur),
        ...legShapes([P(-10, -3), P(-4, -1.5), P(4, -2)], pal.legW, pal.fur),
        ...legShapes([P(10, -4), P(20, -2), P(34, -2.5)], pal.legW, pal.fur),
      ];
      st.group(shapes, pal.ink, {
        shadeRange: [-20, 0],
        details(f) {
          dot(f, -4, -15, 16, 3, "rgba(217,160,100,.42)");
          dot(f, 6, -3.5, 10, 2.6, pal.light);
        },
      });
      head(st, sp, pal, 25, -11, 0.06, "open", false);
    }
  };

  POSES.groom = (st, sp, pal, i) => {
    const dogK = sp === "dog";
    if (!dogK) {
      // Low sit, licking a raised forepaw.
      const g = i === 0 ? 0 : 2;
      const paw = P(15, -25 + g);
      sitter(st, sp, pal, {
        head: { x: 8, y: -24.8 + g * 0.6, r: 0.5, look: "closed", mouth: true },
        overHead: () =>
          st.group(legShapes([P(10, -16), P(17, -16), paw], pal.legW, pal.fur), pal.ink, {
            shadeRange: [-32, -10],
            details(f) {
              bands(f, [P(10, -16), P(17, -16), paw], pal.legW, [0.4, 0.65], pal.stripe, 1.3);
              dot(f, paw.x + 1.2, paw.y - 1.3, 2.2, 1.4, "rgba(253,227,196,.7)");
            },
          }),
      });
    } else {
      // Scratching behind the ear with a hind leg.
      const g = i === 0 ? -2 : 2.5;
      sitter(st, sp, pal, {
        nearFore: [P(9, -19), P(10, -10), P(10, 0)],
        head: { x: 7, y: -26, r: -0.3, look: "closed", mouth: true },
        overHead: () =>
          st.group(legShapes([P(-8, -10), P(-14, -22), P(-4 + g, -30)], pal.legW, pal.fur, 0), pal.ink, {
            shade: false,
            details(f) {
              dot(f, -3 + g, -30.5, 2.4, 1.6, pal.light);
            },
          }),
      });
    }
  };

  POSES.crouch = (st, sp, pal) => {
    const dogK = sp === "dog";
    quad(st, sp, pal, {
      H: P(-13, -13),
      S: P(10, -10),
      tail: dogK ? [P(-20, -16), P(-26, -24), P(-22, -30)] : [P(-20, -12), P(-30, -8), P(-38, -10), P(-40, -18)],
      legs: {
        farHind: [P(-12, -9), P(-4, -7), P(-6, 0)],
        farFront: [P(12, -6), P(16, -3), P(18, 0)],
        nearHind: [P(-14, -8), P(-20, -4), P(-11, 0)],
        nearFront: [P(10, -5), P(13, -2), P(14, 0)],
      },
      head: { x: dogK ? 22 : 23, y: dogK ? -15 : -14, r: 0.05, look: "open" },
      crease: false,
    });
  };

  POSES.leap = (st, sp, pal) => {
    const dogK = sp === "dog";
    quad(st, sp, pal, {
      H: P(-12, -22),
      S: P(12, -24),
      tail: dogK ? [P(-19, -24), P(-26, -24), P(-30, -29)] : [P(-18, -22), P(-28, -20), P(-38, -22), P(-44, -26)],
      legs: {
        farHind: [P(-13, -17), P(-22, -13), P(-32, -11)],
        farFront: [P(13, -19), P(24, -18), P(33, -21)],
        nearHind: [P(-11, -16), P(-20, -10), P(-30, -7)],
        nearFront: [P(11, -18), P(22, -15), P(32, -16)],
      },
      head: { x: dogK ? 23 : 24, y: -31, r: -0.05, look: "open" },
      crease: false,
    });
  };

  POSES.held = (st, sp, pal) => {
    const dogK = sp === "dog";
    // Hanging upright by the scruff: the head on top, everything below it.
    const lw = pal.legW;
    st.group([...legShapes([P(-4, 28), P(-6, 34), P(-5, 39)], lw, pal.far, 0), ...legShapes([P(-4, 12), P(-6, 17), P(-5, 22)], lw, pal.far, 0)], pal.ink, {
      shadeRange: [8, 42],
    });
    const tail = dogK ? [P(-2, 32), P(-8, 36), P(-5, 41)] : [P(-1, 31), P(-6, 37), P(-2, 42), P(-4, 47)];
    const shapes = [
      limb(tail, pal.tailW, pal.fur),
      ell(0, 20, 9.5, 13, 0, pal.fur),
      ...legShapes([P(4, 28), P(6, 34), P(5, 39)], lw, pal.fur, 0),
      ...legShapes([P(5, 12), P(8, 17), P(6, 22)], lw, pal.fur, 0),
    ];
    st.group(shapes, pal.ink, {
      shadeRange: [4, 42],
      details(f) {
        dot(f, 2, 20, 5, 8.5, pal.light);
        if (!dogK) {
          for (const y of [13, 19, 25]) stroke(f, [P(-9.5, y - 2), P(-6, y), P(-4, y + 2)], 2, pal.stripe);
          bands(f, tail, pal.tailW, [0.45, 0.7, 0.9], pal.stripe, 1.7);
        }
      },
    });
    head(st, sp, pal, 0, 0, 0, sp === "cat" ? "half" : "happy", false);
  };

  // ---------- icons ----------
  // The application's face: a front-view orange cat head, in a 1024 grid
  // unit box centred at the origin of radius about 100.
  function catFace(ctx, opts = {}) {
    const ink = "#4a2c17";
    ctx.save();
    ctx.lineJoin = "round";
    ctx.lineCap = "round";
    const lw = opts.line ?? 9;
    // Ears.
    const ear = (s) => {
      ctx.beginPath();
      ctx.moveTo(s * 92, -20);
      ctx.quadraticCurveTo(s * 100, -110, s * 84, -128);
      ctx.quadraticCurveTo(s * 70, -130, s * 24, -78);
      ctx.closePath();
    };
    for (const s of [-1, 1]) {
      ear(s);
      ctx.fillStyle = "#ef9d4f";
      ctx.fill();
      ctx.lineWidth = lw;
      ctx.strokeStyle = ink;
      ctx.stroke();
      ctx.beginPath();
      ctx.moveTo(s * 80, -44);
      ctx.quadraticCurveTo(s * 86, -98, s * 78, -110);
      ctx.quadraticCurveTo(s * 64, -104, s * 40, -78);
      ctx.closePath();
      ctx.fillStyle = "#f6b9a6";
      ctx.fill();
    }
    // Head.
    ctx.beginPath();
    ctx.ellipse(0, 8, 112, 92, 0, 0, Math.PI * 2);
    const g = ctx.createRadialGradient(-30, -40, 10, 0, 8, 130);
    g.addColorStop(0, "#f8b871");
    g.addColorStop(0.6, "#ef9d4f");
    g.addColorStop(1, "#e28a3d");
    ctx.fillStyle = g;
    ctx.fill();
    ctx.lineWidth = lw;
    ctx.strokeStyle = ink;
    ctx.stroke();
    // Forehead stripes.
    ctx.save();
    ctx.beginPath();
    ctx.ellipse(0, 8, 112 - lw / 2, 92 - lw / 2, 0, 0, Math.PI * 2);
    ctx.clip();
    ctx.strokeStyle = "#c26a2a";
    ctx.lineWidth = opts.stripe ?? 12;
    for (const [x, a] of [[-26, -0.15], [0, 0], [26, 0.15]]) {
      ctx.beginPath();
      ctx.moveTo(x + a * 10, -80);
      ctx.lineTo(x - a * 20, -44);
      ctx.stroke();
    }
    if (!opts.simple) {
      for (const s of [-1, 1]) {
        ctx.beginPath();
        ctx.moveTo(s * 116, 0);
        ctx.lineTo(s * 88, 6);
        ctx.moveTo(s * 116, 24);
        ctx.lineTo(s * 90, 24);
        ctx.stroke();
      }
    }
    ctx.restore();
    // Muzzle.
    ctx.fillStyle = "#fde3c4";
    for (const s of [-1, 1]) {
      ctx.beginPath();
      ctx.ellipse(s * 22, 44, 30, 24, 0, 0, Math.PI * 2);
      ctx.fill();
    }
    ctx.beginPath();
    ctx.ellipse(0, 58, 26, 18, 0, 0, Math.PI * 2);
    ctx.fill();
    // Eyes.
    for (const s of [-1, 1]) {
      ctx.beginPath();
      ctx.ellipse(s * 44, -4, 15, 19, 0, 0, Math.PI * 2);
      ctx.fillStyle = ink;
      ctx.fill();
      ctx.beginPath();
      ctx.arc(s * 44 + 5, -11, 5.5, 0, Math.PI * 2);
      ctx.fillStyle = "#ffffff";
      ctx.fill();
      if (!opts.simple) {
        ctx.beginPath();
        ctx.arc(s * 44 - 4, 5, 2.5, 0, Math.PI * 2);
        ctx.fill();
      }
    }
    // Nose.
    ctx.beginPath();
    ctx.moveTo(-12, 26);
    ctx.quadraticCurveTo(0, 20, 12, 26);
    ctx.quadraticCurveTo(8, 36, 0, 40);
    ctx.quadraticCurveTo(-8, 36, -12, 26);
    ctx.closePath();
    ctx.fillStyle = "#e07a7a";
    ctx.fill();
    ctx.lineWidth = lw * 0.5;
    ctx.stroke();
    // The small "w" mouth.
    ctx.beginPath();
    ctx.moveTo(-20, 46);
    ctx.quadraticCurveTo(-10, 58, 0, 44);
    ctx.quadraticCurveTo(10, 58, 20, 46);
    ctx.lineWidth = lw * 0.7;
    ctx.strokeStyle = ink;
    ctx.stroke();
    ctx.restore();
  }

  // Draws one icon of the given pixel size onto ctx.
  // kind: "app" (rounded square of side 896 on a 1024 grid), "maskable"
  // (full bleed, face inside the safe circle), "tray" (face only, transparent).
  function paintIcon(ctx, size, kind) {
    ctx.save();
    ctx.clearRect(0, 0, size, size);
    const u = size / 1024;
    ctx.scale(u, u);
    if (kind === "app" || kind === "maskable") {
      ctx.beginPath();
      if (kind === "app") ctx.roundRect(64, 64, 896, 896, 200);
      else ctx.rect(0, 0, 1024, 1024);
      const g = ctx.createLinearGradient(0, 64, 0, 960);
      g.addColorStop(0, "#3a8c7b");
      g.addColorStop(1, "#2f7d6d");
      ctx.fillStyle = "#2f7d6d";
      ctx.fill();
      ctx.fillStyle = g;
      ctx.fill();
      ctx.translate(512, 540);
      const k = kind === "app" ? 2.9 : 2.3;
      ctx.scale(k, k);
      catFace(ctx, { line: 7 });
    } else {
      ctx.translate(512, 548);
      ctx.scale(3.6, 3.6);
      // Small sizes need bolder lines and fewer details to stay legible.
      catFace(ctx, { line: 12, stripe: 14, simple: true });
    }
    ctx.restore();
  }

  window.nappityArt = {
    poses: Object.keys(POSES),
    // Paints one frame with the ground point at the current origin, in
    // figure units (the caller scales).
    paintFrame(ctx, species, list, index) {
      const pal = PALETTES[species];
      ctx.save();
      ctx.scale(pal.size, pal.size);
      const st = new Stage(ctx);
      POSES[list](st, species, pal, index);
      ctx.restore();
    },
    paintIcon,
  };
})();
