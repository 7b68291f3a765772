// What a user might pick instead of molvik-cli check to read a log: DuckDB's read_csv or
// Polars' scanCSV with a blank as the delimiter, each reading the whole file for the sample
// count and the extremes of voltage and temperature. Optional: make bench-scale runs it only
// where `npm install @duckdb/node-api nodejs-polars
// nodejs-polars-linux-x64-gnu` was done in NODE_READERS (a folder).
//   node bench/general-readers.mjs duckdb|polars LOG
import { createRequire } from 'node:module';
import path from 'node:path';

const [reader, log] = process.argv.slice(2);
const folder = process.env.NODE_READERS;
if (!folder || !reader || !log) {
  console.error('usage: NODE_READERS=DIR node general-readers.mjs duckdb|polars LOG');
  process.exit(64);
}
const need = createRequire(path.join(path.resolve(folder), 'package.json'));

if (reader === 'duckdb') {
  const { DuckDBInstance } = need('@duckdb/node-api');
  const connection = await (await DuckDBInstance.create(':memory:')).connect();
  // The file's name goes in as a bound parameter, never into the SQL text.
  const prepared = await connection.prepare(
      `SELECT count(*), min(v), max(v), min(t), max(t) FROM read_csv($1, delim = ' ',
       header = false, columns = {'time': 'VARCHAR', 'v': 'DOUBLE', 't': 'DOUBLE', 'p': 'DOUBLE'})`);
  prepared.bindVarchar(1, log);
  const rows = (await prepared.runAndReadAll()).getRows();
  console.log(rows.map((row) => row.join(' ')).join('\n'));
} else if (reader === 'polars') {
  const pl = need('nodejs-polars');
  const frame = pl.scanCSV(log, {
    sep: ' ', hasHeader: false,
  }).select(pl.col('column_2').count().alias('n'), pl.col('column_2').min().alias('vmin'),
            pl.col('column_2').max().alias('vmax'), pl.col('column_3').min().alias('tmin'),
            pl.col('column_3').max().alias('tmax')).collectSync();
  console.log(frame.row(0).join(' '));
} else {
  console.error(`general-readers: no reader '${reader}'`);
  process.exit(64);
}
