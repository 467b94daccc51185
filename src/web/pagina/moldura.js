// @ts-check
// The page runs only as a page of its own origin, never inside a frame
// of another's: that would let the other page dress it up and catch the
// player's clicks and keys. Its server's frame-ancestors says the same to
// the browser, but a plain static server sends no such header, and a
// <meta> cannot carry it. Imported before anything else of the page's: a
// refusal throws, so that nothing else of it runs.

// Whether any frame above this page is of another origin (one this page
// may not look into, or one that says another).
function numaMolduraAlheia() {
    for (let janela = /** @type {Window} */ (window); janela !== janela.parent; janela = janela.parent) {
        try {
            if (janela.parent.location.origin !== location.origin) return true;
        } catch {
            return true;
        }
    }
    return false;
}

if (numaMolduraAlheia()) {
    const aviso = document.createElement('p');
    aviso.id = 'recusada';
    aviso.textContent = 'Esta pagina so corre como pagina sua, nunca dentro de outra: abra-a num separador proprio.';
    document.body.replaceChildren(aviso);
    throw new Error('framed by a page of another origin: the game does not start');
}
