# SPDX-License-Identifier: MIT
# Draws the latest benchmark run for the performance document: each case's
# ratio to its peer against its target, and the cost per byte by input size.
# Called by bench/run with work (its data files) and docs (where to write).

load work . "/meta.gp"

# The ratios: one row a case, a bar a state, on a linear axis from 0, so a
# bar's length is its ratio; the dashed line is 1, as fast as the peer. The
# values stand in a column of their own at the right, each on its bar's
# row, clear of the bars, the targets' ticks and the dashed line.
set terminal svg size 1100, 110 + 34 * cases dynamic noenhanced font "sans,12" background "white"
set encoding utf8
set output docs . "/ratios.svg"
set title "Time against the peer in the benchmark run of " . run . "\n(ours / peer: lower is faster; a red bar misses its case's target)"
set xlabel "time of ours / time of the peer"
stats work . "/ratios.dat" using 2 nooutput
xmax = STATS_max > 2.3 ? 1.12 * STATS_max : 2.6
column = 0.1 * xmax
set xrange [0:xmax + column]
set xtics 0, 0.2, xmax nomirror
set mxtics 2
set grid xtics lc "grey85"
set yrange [cases - 0.5:-0.5]
set ytics scale 0 font "sans,11" nomirror
unset y2tics
set lmargin at screen 0.42
set rmargin at screen 0.97
set tmargin 4.5
set bmargin 6.5
set label "ratio" at xmax + column / 2, -0.5 center offset 0, 0.7 font "sans,10"
set arrow from xmax, graph 0 to xmax, graph 1 nohead lw 1 lc "grey60"
set arrow from 1, graph 0 to 1, graph 1 nohead dt 2 lw 1.5 lc "grey30"
set key at screen 0.5, screen 0.005 center bottom maxrows 2 samplen 2 width 0 font "sans,11"
set style fill solid 1.0 noborder
plot work . "/ratios.dat" using (0):1:(0):2:($1 - 0.17):($1 + 0.17):3 \
        with boxxyerror lc rgb variable notitle, \
    work . "/cases.dat" using 2:($1 - 0.42):(0):(0.84) with vectors nohead lw 3 lc "black" notitle, \
    work . "/ratios.dat" using (xmax + column / 2):1:(sprintf("%.2f", $2)) with labels center \
        font "sans,10" notitle, \
    work . "/cases.dat" using (NaN):1:ytic(3) notitle, \
    NaN with boxes lc rgb warm title "warm (upper bar)", \
    NaN with boxes lc rgb cold title "cold (lower bar)", \
    NaN with boxes lc rgb missed title "missed its target", \
    NaN with lines lw 3 lc "black" title "target, at most", \
    NaN with lines dt 2 lw 1.5 lc "grey30" title "1: as fast as the peer"

# The cost per byte: a group of bars a series, one a size, each the size's
# time per byte over the series' median, so a flat group is linear and a
# bar nearer 1 is better; the dashed lines bound what each series allows,
# labelled at their right ends. The sizes and their times stand beneath
# the bars, clear of every line.
reset
set terminal svg size 1100, 490 dynamic noenhanced font "sans,12" background "white"
set encoding utf8
set output docs . "/cost-per-byte.svg"
set title "Time per byte by input size in the benchmark run of " . run . "\n(each bar: its size's time per byte over the median of its series, the time per byte in ns beneath it;\nat 1 the time grows in step with the size, and nearer 1 is better)"
set ylabel "time per byte / the series' median"
set xrange [-0.8:4 * groups - 0.6]
set yrange [0:*]
set offsets 0, 0, 0.25, 0
set ytics 0.2 nomirror
set grid ytics lc "grey85"
set xtics scale 0 nomirror font "sans,10"
set tmargin 5.5
set bmargin 7
set key at screen 0.5, screen 0.005 center bottom horizontal samplen 2 width 2 font "sans,11"
set style fill solid 1.0 noborder
set boxwidth 0.8
set arrow from graph 0, first 1 to graph 1, first 1 nohead lw 1 lc "grey30"
spread(s) = sprintf("%+.0f%%", 100 * s)
plot work . "/costs.dat" using 1:2:3:xtic(4) with boxes lc rgb variable notitle, \
    work . "/groups.dat" using ($1 - 1.5):(1 - $2):(3):(0) with vectors nohead dt 2 lw 1.5 lc "black" \
        notitle, \
    "" using ($1 - 1.5):(1 + $2):(3):(0) with vectors nohead dt 2 lw 1.5 lc "black" notitle, \
    "" using ($1 + 1.55):(1 + $2):(spread($2)) with labels left font "sans,9" notitle, \
    "" using ($1 + 1.55):(1 - $2):(spread(-$2)) with labels left font "sans,9" notitle, \
    "" using 1:(0):3 with labels offset 0, -3.4 font "sans,11" notitle, \
    NaN with boxes lc rgb warm title "warm", \
    NaN with boxes lc rgb cold title "cold", \
    NaN with boxes lc rgb missed title "outside the spread allowed", \
    NaN with lines dt 2 lw 1.5 lc "black" title "the spread allowed (dashed)"
