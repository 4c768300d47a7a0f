'use strict';
// Pixels of two pictures of the same region compared, for checks that a
// screenshot is what a state should look like: a region against a reference
// taken from a known state. The pictures are decoded by the browser (a canvas
// on a blank page), so no image library is needed.

// The share (0..1) of pixels of two PNG pictures of equal size that differ in
// any channel by more than `tolerance` (0..255); 1 when the sizes differ.
async function differingShare(env, pngA, pngB, tolerance) {
  const context = await env.browser.newContext();
  try {
    const page = await context.newPage();
    return await page.evaluate(async ([a, b, tol]) => {
      const load = (data) => new Promise((resolve, reject) => {
        const img = new Image();
        img.onload = () => resolve(img);
        img.onerror = () => reject(new Error('not a picture'));
        img.src = 'data:image/png;base64,' + data;
      });
      const [ia, ib] = [await load(a), await load(b)];
      if (ia.width !== ib.width || ia.height !== ib.height) return 1;
      const pixels = (img) => {
        const c = document.createElement('canvas');
        c.width = img.width; c.height = img.height;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        return g.getImageData(0, 0, img.width, img.height).data;
      };
      const [pa, pb] = [pixels(ia), pixels(ib)];
      let differ = 0;
      for (let i = 0; i < pa.length; i += 4) {
        if (Math.abs(pa[i] - pb[i]) > tol || Math.abs(pa[i + 1] - pb[i + 1]) > tol || Math.abs(pa[i + 2] - pb[i + 2]) > tol) differ++;
      }
      return differ / (pa.length / 4);
    }, [pngA.toString('base64'), pngB.toString('base64'), tolerance]);
  } finally {
    await context.close();
  }
}

// A picture of an element's box (CSS pixels of the page), as PNG bytes.
async function regionPicture(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  if (!box) throw new Error('no box for ' + selector);
  return page.screenshot({ clip: { x: box.x, y: box.y, width: box.width, height: box.height } });
}

module.exports = { differingShare, regionPicture };
