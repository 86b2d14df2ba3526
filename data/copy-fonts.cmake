# Copies the fetched fonts when scripts/setup has fetched them; without them the program keeps Qt's font.
file(GLOB fonts "${SRC}/*")
foreach(f ${fonts})
  file(COPY ${f} DESTINATION ${DST})
endforeach()
