# cmake -DPALETTE=palette.css -DTHEME=theme.css -DOUT=out.css -P JoinTheme.cmake: writes the
# palette's ":root" block followed by the stylesheet, so the stylesheet's var() references reach
# the same colours as the art.
file(READ ${PALETTE} palette)
file(READ ${THEME} theme)
file(WRITE ${OUT} "${palette}\n${theme}")
