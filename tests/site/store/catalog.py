"""The store's product catalog: fixed, deterministic data that reads like an
industrial parts supplier's range. Prices are base prices in US cents; None means
"price on request". Stock texts are what the product page shows."""

import zlib

CATEGORIES = [
    ("fasteners", "Fasteners"),
    ("bearings", "Bearings"),
    ("fittings", "Fittings & valves"),
    ("seals", "Seals & O-rings"),
    ("power-transmission", "Power transmission"),
    ("pneumatics", "Pneumatics"),
    ("tools", "Tools & kits"),
]
CATEGORY_NAMES = dict(CATEGORIES)

_STOCK = [
    "In stock",
    "In stock: 240",
    "In stock: 1,150",
    "Low stock: 6 left",
    "Ships in 2–3 days",
    "Backordered until 14 March",
    "Made to order",
    "",
]


def _stock(sku):
    return _STOCK[zlib.crc32(sku.encode()) % len(_STOCK)]


def _product(slug, name, category, variants, unit="each", about=""):
    return {
        "slug": slug,
        "name": name,
        "category": category,
        "unit": unit,
        "about": about,
        "variants": [
            {"sku": sku, "name": vname, "base_price_cents": price,
             "stock": _stock(sku) if stock is None else stock}
            for (sku, vname, price, *rest) in variants
            for stock in [rest[0] if rest else None]
        ],
    }


def _series(prefix, sizes, base, step):
    """Variants of a size range whose price grows with the size."""
    return [(f"{prefix}-{code}", label, base + i * step) for i, (code, label) in enumerate(sizes)]


_INCH_BOLTS = [("1420-100", '1/4"-20 × 1"'), ("1420-200", '1/4"-20 × 2"'),
               ("5118-150", '5/16"-18 × 1-1/2"'), ("3816-200", '3/8"-16 × 2"'),
               ("1213-300", '1/2"-13 × 3"')]
_METRIC_SCREWS = [("M4-12", "M4 × 12 mm"), ("M5-16", "M5 × 16 mm"), ("M6-16", "M6 × 16 mm"),
                  ("M6-25", "M6 × 25 mm"), ("M8-20", "M8 × 20 mm"), ("M8-40", "M8 × 40 mm"),
                  ("M10-30", "M10 × 30 mm")]
_METRIC_NUTS = [("M4", "M4"), ("M5", "M5"), ("M6", "M6"), ("M8", "M8"), ("M10", "M10"),
                ("M12", "M12")]
_NPT = [("18", '1/8" NPT'), ("14", '1/4" NPT'), ("38", '3/8" NPT'), ("12", '1/2" NPT'),
        ("34", '3/4" NPT')]
_TUBE = [("4", "4 mm tube"), ("6", "6 mm tube"), ("8", "8 mm tube"), ("10", "10 mm tube"),
         ("12", "12 mm tube")]


def _dowel_pins():
    # A deliberately long range: more sizes than most product pages carry.
    out = []
    for d in (2, 3, 4, 5, 6, 8, 10, 12):
        for length in (6, 8, 10, 12, 16, 20, 25, 30):
            out.append((f"DP-M{d}-{length}", f"Ø{d} × {length} mm, h6",
                        180 + d * 30 + length * 4))
    return out


PRODUCTS = [
    # Fasteners
    _product("hex-cap-screw-grade-5-zinc", "Hex Cap Screw, Grade 5, Zinc Plated", "fasteners",
             _series("HCS5", _INCH_BOLTS, 1249, 650), "box of 100",
             "SAE J429 Grade 5 medium-carbon steel, zinc plated with a clear trivalent finish."),
    _product("hex-cap-screw-grade-8-yellow", "Hex Cap Screw, Grade 8, Yellow Zinc", "fasteners",
             _series("HCS8", _INCH_BOLTS, 1899, 875), "box of 50",
             "Alloy steel, quenched and tempered; for high-load joints."),
    _product("socket-head-cap-screw-din-912", "Socket Head Cap Screw, DIN 912, 12.9 Black Oxide",
             "fasteners", _series("SHCS", _METRIC_SCREWS, 845, 310), "pack of 50"),
    _product("socket-head-cap-screw-a2-stainless", "Socket Head Cap Screw, A2 Stainless",
             "fasteners", _series("SHCS-A2", _METRIC_SCREWS, 1120, 395), "pack of 50"),
    _product("button-head-screw-iso-7380", "Button Head Socket Screw, ISO 7380", "fasteners",
             _series("BHCS", _METRIC_SCREWS[:5], 910, 260), "pack of 50"),
    _product("hex-nut-din-934-class-8", "Hex Nut, DIN 934, Class 8, Zinc", "fasteners",
             _series("HN8", _METRIC_NUTS, 395, 120), "pack of 100"),
    _product("nylon-insert-lock-nut-din-985", "Nylon Insert Lock Nut, DIN 985", "fasteners",
             _series("NLN", _METRIC_NUTS, 620, 180), "pack of 100"),
    _product("flat-washer-din-125-a2", "Flat Washer, DIN 125, A2 Stainless", "fasteners",
             _series("FW-A2", _METRIC_NUTS, 310, 95), "pack of 100"),
    _product("split-lock-washer-din-127", "Split Lock Washer, DIN 127", "fasteners",
             _series("SLW", _METRIC_NUTS, 280, 70), "pack of 100"),
    _product("carriage-bolt-grade-2", "Carriage Bolt, Grade 2, Hot-Dip Galvanized", "fasteners",
             _series("CB2", _INCH_BOLTS, 1475, 540), "box of 50"),
    _product("threaded-rod-class-4-8", "Threaded Rod, Class 4.8, 1 m", "fasteners",
             _series("TR48", [("M6", "M6 × 1 m"), ("M8", "M8 × 1 m"), ("M10", "M10 × 1 m"),
                              ("M12", "M12 × 1 m"), ("M16", "M16 × 1 m")], 389, 210)),
    _product("wedge-anchor-zinc", "Wedge Anchor, Zinc Plated", "fasteners",
             [("WA-38-300", '3/8" × 3"', 3450), ("WA-12-400", '1/2" × 4"', 5275),
              ("WA-58-500", '5/8" × 5"', 8890), ("WA-34-600", '3/4" × 6"', None)], "box of 25"),
    _product("blind-rivet-aluminium-steel", "Blind Rivet, Aluminium/Steel, Dome Head", "fasteners",
             [("BR-32-8", "3.2 × 8 mm", 990), ("BR-40-10", "4.0 × 10 mm", 1190),
              ("BR-48-12", "4.8 × 12 mm", 1490)], "box of 500"),
    _product("dowel-pin-iso-8734", "Dowel Pin, ISO 8734, Hardened", "fasteners", _dowel_pins(),
             "pack of 25", "Through-hardened and ground; tolerance h6 (m6 on request)."),
    _product("eye-bolt-din-580", "Lifting Eye Bolt, DIN 580", "fasteners",
             [("EB-M8", "M8, WLL 140 kg", 690), ("EB-M10", "M10, WLL 230 kg", 845),
              ("EB-M12", "M12, WLL 340 kg", 1095), ("EB-M16", "M16, WLL 700 kg", 1790),
              ("EB-M20", "M20, WLL 1,200 kg", 2950)]),
    _product("set-screw-cup-point", "Set Screw, Cup Point, 45H", "fasteners",
             _series("SS", _METRIC_SCREWS[:4], 540, 110), "pack of 100"),
    # Bearings
    _product("deep-groove-ball-bearing-6200-2rs", "Deep Groove Ball Bearing, 6200 Series, 2RS",
             "bearings",
             [(f"620{i}-2RS", f"620{i}-2RS, {bore} × {od} × {w} mm", 385 + i * 115)
              for i, (bore, od, w) in enumerate([(10, 30, 9), (12, 32, 10), (15, 35, 11),
                                                 (17, 40, 12), (20, 47, 14), (25, 52, 15)])],
             about="Rubber sealed both sides, pre-greased; C3 clearance on request."),
    _product("deep-groove-ball-bearing-6300-zz", "Deep Groove Ball Bearing, 6300 Series, ZZ",
             "bearings",
             [(f"630{i}-ZZ", f"630{i}-ZZ, {bore} × {od} × {w} mm", 540 + i * 165)
              for i, (bore, od, w) in enumerate([(10, 35, 11), (12, 37, 12), (15, 42, 13),
                                                 (17, 47, 14), (20, 52, 15), (25, 62, 17)])]),
    _product("tapered-roller-bearing-30200", "Tapered Roller Bearing, 30200 Series", "bearings",
             [("30203", "30203, 17 × 40 × 13.25 mm", 1295), ("30204", "30204, 20 × 47 × 15.25 mm", 1450),
              ("30205", "30205, 25 × 52 × 16.25 mm", 1690), ("30206", "30206, 30 × 62 × 17.25 mm", 2140)]),
    _product("pillow-block-bearing-ucp", "Pillow Block Bearing, UCP, Cast Iron", "bearings",
             [("UCP204", "UCP204, 20 mm bore", 1875), ("UCP205", "UCP205, 25 mm bore", 2150),
              ("UCP206", "UCP206, 30 mm bore", 2795), ("UCP208", "UCP208, 40 mm bore", 3890)]),
    _product("flange-bearing-ucf", "Square Flange Bearing, UCF, 4-Bolt", "bearings",
             [("UCF204", "UCF204, 20 mm bore", 2090), ("UCF205", "UCF205, 25 mm bore", 2390),
              ("UCF206", "UCF206, 30 mm bore", 3050)]),
    _product("linear-ball-bearing-lm-uu", "Linear Ball Bearing, LM-UU", "bearings",
             [("LM8UU", "LM8UU, 8 mm shaft", 245), ("LM10UU", "LM10UU, 10 mm shaft", 295),
              ("LM12UU", "LM12UU, 12 mm shaft", 345), ("LM16UU", "LM16UU, 16 mm shaft", 520),
              ("LM20UU", "LM20UU, 20 mm shaft", 790)]),
    _product("thrust-ball-bearing-51100", "Thrust Ball Bearing, 51100 Series", "bearings",
             [("51104", "51104, 20 × 35 × 10 mm", 610), ("51105", "51105, 25 × 42 × 11 mm", 720),
              ("51106", "51106, 30 × 47 × 11 mm", 835)]),
    _product("needle-roller-bearing-hk", "Drawn Cup Needle Roller Bearing, HK", "bearings",
             [("HK0808", "HK0808, 8 × 12 × 8 mm", 295), ("HK1010", "HK1010, 10 × 14 × 10 mm", 325),
              ("HK1512", "HK1512, 15 × 21 × 12 mm", 410), ("HK2016", "HK2016, 20 × 26 × 16 mm", 560)]),
    _product("rod-end-phs", "Rod End, Female Thread, PHS", "bearings",
             [("PHS6", "PHS6, M6", 690), ("PHS8", "PHS8, M8", 790), ("PHS10", "PHS10, M10", 940),
              ("PHS10L", "PHS10L, M10 left-hand", 1010)]),
    _product("spherical-plain-bearing-ge", "Spherical Plain Bearing, GE…E", "bearings",
             [("GE15E", "Ø15 mm bore", 1190), ("GE20E", "Ø20 mm bore", 1460),
              ("GE25E", "Ø25 mm bore", 1980), ("GE30E", "Ø30 mm bore", None)]),
    # Fittings & valves
    _product("brass-elbow-90-npt", "Brass 90° Elbow, Female NPT", "fittings",
             _series("BE90", _NPT, 395, 240)),
    _product("brass-tee-npt", "Brass Tee, Female NPT", "fittings", _series("BT", _NPT, 525, 310)),
    _product("brass-hex-nipple-npt", "Brass Hex Nipple, Male NPT", "fittings",
             _series("BHN", _NPT, 265, 170)),
    _product("pipe-plug-hex-socket", "Pipe Plug, Hex Socket & Countersunk", "fittings",
             _series("PP", _NPT[:4], 145, 60), "pack of 10"),
    _product("jic-37-male-connector", "JIC 37° Male Connector, Steel", "fittings",
             [("JIC-04-04", '-04 JIC × 1/4" NPT', 310), ("JIC-06-06", '-06 JIC × 3/8" NPT', 395),
              ("JIC-08-08", '-08 JIC × 1/2" NPT', 520), ("JIC-12-12", '-12 JIC × 3/4" NPT', 890)]),
    _product("push-to-connect-straight", "Push-to-Connect Straight Union", "fittings",
             _series("PTC-SU", _TUBE, 189, 45), "pack of 10"),
    _product("push-to-connect-elbow", "Push-to-Connect Elbow, 90°", "fittings",
             _series("PTC-EL", _TUBE, 215, 55), "pack of 10"),
    _product("compression-fitting-stainless", "Compression Fitting, 316 Stainless, Straight",
             "fittings", _series("CF316", _TUBE, 1290, 340)),
    _product("hose-barb-brass", "Hose Barb, Brass, Male NPT", "fittings",
             [("HB-14-14", '1/4" barb × 1/4" NPT', 235), ("HB-38-14", '3/8" barb × 1/4" NPT', 265),
              ("HB-12-38", '1/2" barb × 3/8" NPT', 340)]),
    _product("ball-valve-brass-full-port", "Ball Valve, Brass, Full Port, Lever Handle", "fittings",
             _series("BV", _NPT, 1450, 620),
             about="600 WOG; PTFE seats; blow-out-proof stem."),
    _product("check-valve-stainless-spring", "Spring Check Valve, 316 Stainless", "fittings",
             [("SCV-14", '1/4" NPT', 2190), ("SCV-12", '1/2" NPT', 2890), ("SCV-1", '1" NPT', 5490)]),
    _product("hydraulic-quick-coupler-iso-a", "Hydraulic Quick Coupler, ISO 7241-A", "fittings",
             [("QC-A-14", '1/4" body, pair', 2450), ("QC-A-12", '1/2" body, pair', 3290),
              ("QC-A-34", '3/4" body, pair', 5190)]),
    # Seals & O-rings
    _product("o-ring-nitrile-as568", "O-Ring, Nitrile 70A, AS568", "seals",
             [(f"AS568-{n:03d}.N70", f"-{n:03d}, {idm} mm ID × {cs} mm CS", p)
              for n, idm, cs, p in [(10, 6.07, 1.78, 325), (12, 9.25, 1.78, 345),
                                    (110, 9.19, 2.62, 410), (115, 17.12, 2.62, 455),
                                    (210, 18.64, 3.53, 560), (214, 24.99, 3.53, 610)]],
             "pack of 100"),
    _product("o-ring-fkm-metric", "O-Ring, FKM 75A, Metric", "seals",
             [("OR-FKM-10X2", "10 × 2 mm", 690), ("OR-FKM-20X2.5", "20 × 2.5 mm", 890),
              ("OR-FKM-30X3", "30 × 3 mm", 1190)], "pack of 25"),
    _product("o-ring-assortment-kit", "O-Ring Assortment Kit, 382 Pieces", "seals",
             [("KIT_OR_382", "", 3995)], "case",
             "Thirty sizes in a compartment case, nitrile 70A."),
    _product("radial-shaft-seal-tc", "Radial Shaft Seal, TC Double Lip", "seals",
             [("TC-20-35-7", "20 × 35 × 7 mm", 275), ("TC-25-40-7", "25 × 40 × 7 mm", 295),
              ("TC-30-47-7", "30 × 47 × 7 mm", 340), ("TC-40-62-8", "40 × 62 × 8 mm", 460)]),
    _product("gasket-sheet-aramid", "Gasket Sheet, Aramid Fibre, 1 × 1.5 m", "seals",
             [("GS-AR-1.0", "1.0 mm", 4890), ("GS-AR-1.5", "1.5 mm", 5790),
              ("GS-AR-3.0", "3.0 mm", 9450)]),
    _product("o-ring-sample-card", "O-Ring Sample Card", "seals",
             [("OR-SAMPLE", "Free with any order", 0, "In stock")], "card"),
    # Power transmission
    _product("roller-chain-ansi-40", "Roller Chain, ANSI #40, 10 ft", "power-transmission",
             [("RC40-10", "Single strand, 10 ft", 4290), ("RC40-2-10", "Double strand, 10 ft", 8190),
              ("RC40-CL", "Connecting link", 145), ("RC40-OL", "Offset link", 295)]),
    _product("plate-sprocket-40b", "Sprocket, #40, Type B Hub", "power-transmission",
             [(f"40B{t}", f"{t} teeth", 1290 + t * 55) for t in (12, 15, 18, 21, 24, 30)]),
    _product("v-belt-classical", "V-Belt, Classical Wrapped", "power-transmission",
             [(f"{s}{n}", f"{s}{n}, {s} section", 690 + n * 14 + (300 if s == "B" else 0))
              for s in ("A", "B") for n in (26, 38, 48, 60)]),
    _product("shaft-collar-two-piece", "Shaft Collar, Two-Piece Clamp", "power-transmission",
             [("SC2-10", "10 mm bore", 790), ("SC2-15", "15 mm bore", 860),
              ("SC2-20", "20 mm bore", 980), ("SC2-25", "25 mm bore", 1120)]),
    _product("jaw-coupling-l-type", "Jaw Coupling Hub, L-Type", "power-transmission",
             [("L075-12", "L075, 12 mm bore", 890), ("L095-19", "L095, 19 mm bore", 1290),
              ("L100-24", "L100, 24 mm bore", 1790), ("L075-SP", "L075 spider, NBR", 395)]),
    _product("keystock-1045-steel", "Keystock, 1045 Steel, 300 mm", "power-transmission",
             [("KS-5X5", "5 × 5 mm", 340), ("KS-6X6", "6 × 6 mm", 390), ("KS-8X7", "8 × 7 mm", 460)]),
    _product("hydraulic-power-unit-5hp", "Hydraulic Power Unit, 5 HP", "power-transmission",
             [("HPU-5-230", "230 V, 3-phase, 20 L tank", 123456),
              ("HPU-5-460", "460 V, 3-phase, 40 L tank", 189900),
              ("HPU-5-CUSTOM", "Custom build", None, "Made to order")],
             about="Gear pump, relief valve, pressure gauge and return filter."),
    # Pneumatics
    _product("pneumatic-cylinder-iso-15552", "Pneumatic Cylinder, ISO 15552, Double Acting",
             "pneumatics",
             [(f"PC-{b}-{s}", f"Ø{b} mm bore × {s} mm stroke", 6900 + b * 80 + s * 9)
              for b in (32, 40, 50) for s in (50, 100, 200)]),
    _product("solenoid-valve-5-2", "Solenoid Valve, 5/2, 24 V DC", "pneumatics",
             [("SV52-18", 'G1/8"', 3890), ("SV52-14", 'G1/4"', 4590), ("SV52-38", 'G3/8"', None)]),
    _product("filter-regulator-modular", "Filter Regulator, Modular, with Gauge", "pneumatics",
             [("FR-14", 'G1/4", 5 µm', 3290), ("FR-38", 'G3/8", 5 µm', 3790),
              ("FR-12", 'G1/2", 5 µm', 4490)]),
    _product("polyurethane-tubing", "Polyurethane Tubing, 98A, 25 m Roll", "pneumatics",
             [(f"PU-{d}-BL", f"{d} mm OD, blue", 1590 + d * 210) for d in (4, 6, 8, 10, 12)]),
    # Tools & kits
    _product("hex-key-set-metric", "Hex Key Set, 1.5–10 mm, Ball End", "tools",
             [("HKS-9-BE", "9 pieces", 1890), ("HKS-13-BE", "13 pieces, long arm", 2990)]),
    _product("thread-repair-kit", "Thread Repair Kit, Helical Insert", "tools",
             [("TRK-M6", "M6 × 1.0", 2890), ("TRK-M8", "M8 × 1.25", 3190),
              ("TRK-M10", "M10 × 1.5", 3590), ("TRK-SET", "M5–M12 master set", None)]),
    _product("torque-wrench-click-38", 'Click Torque Wrench, 3/8" Drive, 20–100 N·m', "tools",
             [("TW-38-100", "20–100 N·m", 11900), ("TW-38-100-CAL", "With calibration certificate", 15400)]),
    _product("bearing-puller-set", "Bearing Puller Set, 3-Jaw & Separator", "tools",
             [("BPS-3J", "3-jaw, 75–150 mm", 6490), ("BPS-SEP", "Separator, 30–75 mm", 5290)]),
    _product("shim-assortment-brass-steel", 'Shim Stock Assortment, Brass & Steel, 6" × 12"',
             "tools", [("SHIM-AS-12", "12 sheets, 0.001–0.020\"", 5890)]),
]

BY_SLUG = {p["slug"]: p for p in PRODUCTS}
BY_SKU = {}
for _p in PRODUCTS:
    for _v in _p["variants"]:
        assert _v["sku"] not in BY_SKU, _v["sku"]
        BY_SKU[_v["sku"]] = (_p, _v)
assert len(PRODUCTS) == len(BY_SLUG)


def find_sku(code):
    """The (product, variant) whose SKU is `code`, in any letter case, or None."""
    hit = BY_SKU.get(code)
    if hit:
        return hit
    folded = code.casefold()
    for sku, pv in BY_SKU.items():
        if sku.casefold() == folded:
            return pv
    return None


def search(query):
    """Products whose name, category or any SKU or variant name contains the query."""
    q = query.strip().casefold()
    if not q:
        return []
    out = []
    for p in PRODUCTS:
        texts = [p["name"], CATEGORY_NAMES[p["category"]], p["slug"]]
        texts += [v["sku"] for v in p["variants"]] + [v["name"] for v in p["variants"]]
        if any(q in t.casefold() for t in texts):
            out.append(p)
    return out


def related(product, count=4):
    """Neighbours in the same category, in catalog order, for the product page."""
    same = [p for p in PRODUCTS if p["category"] == product["category"] and p is not product]
    return same[:count]


def money(cents):
    if cents is None:
        return "Price on request"
    return "${:,.2f}".format(cents / 100)
