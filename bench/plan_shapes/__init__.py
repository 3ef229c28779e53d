"""Differential timing of the `sparql` tool against Oxigraph over generated
queries: finds the query shapes our engine answers wrongly or plans badly.

    bench/plan_shapes.py MODEL_DIR [--binary build-rel/wrenserve] [--baseline-server PATH]
                         [-n 3000] [--seed 1] [--families F,G] [--out FILE] [--queries FILE]
                         [--timeout 10] [--log FILE] [--list] [--side-choice handed|kept]

The model's RDF/XML files are turned into N-Triples with rapper and aligned to
how the server names things (object IRIs, literal datatypes, one type per
object), then loaded into Oxigraph (bench/oxigraph/serve.mjs). Queries are
generated from the model's own classes and properties, so joins connect, or
read from a file of "name<TAB>text" lines. Each query runs on both sides; the
answers are compared and the timings set side by side. Listed: every
mismatch, every query more than 3x slower than Oxigraph and over 20 ms on
our side, and every query our server did not end within its time budget.
With --baseline-server, a second build of our server (the build before a
change) runs each query too, and every query more than 1.25x slower than
it and over 20 ms on our side, or answered otherwise than by it, is listed
as well. Exit status 1 when anything is listed.

Modules: ntriples (reading and writing N-Triples, rapper), model (the
triples aligned with our server's graph), server_side and oxigraph_side (the
two engines), compare and rewrite (answer comparison), generator (query
families), cli (the command).
"""
